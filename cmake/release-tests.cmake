# The tests of the release: they check the built artifacts as a host developer
# takes them.
set(TARVERS_RELEASE_TESTS ${PROJECT_SOURCE_DIR}/tests/release)

if(WIN32)
  find_program(TARVERS_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
  if(TARVERS_OBJDUMP)
    add_test(NAME windows.version_resource
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TARVERS_OBJDUMP} -DDLL=$<TARGET_FILE:tarvers>
                     -DVERSION=${PROJECT_VERSION} "-DDESCRIPTION=${PROJECT_DESCRIPTION}"
                     -P ${TARVERS_RELEASE_TESTS}/check_version_resource.cmake)
  endif()
endif()

# Two builds of the plug-in library from the same sources in two folders give the
# same bytes: Tarvers.dll as it ships, and libtarvers.so with its debug
# information, where the folders' paths would show first.
if(WIN32)
  set(reproducible windows.reproducible_dll)
  add_test(NAME ${reproducible}
           COMMAND bash ${TARVERS_RELEASE_TESTS}/reproducible.sh ${PROJECT_SOURCE_DIR} Tarvers.dll
                   -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)
else()
  set(reproducible release.reproducible_library)
  add_test(NAME ${reproducible}
           COMMAND bash ${TARVERS_RELEASE_TESTS}/reproducible.sh ${PROJECT_SOURCE_DIR} libtarvers.so
                   -DCMAKE_BUILD_TYPE=RelWithDebInfo)
endif()
set_tests_properties(${reproducible} PROPERTIES TIMEOUT 300)

# The install as a module author takes it: a module and a host built against the
# installed package with the build's compilers and flags; the host saves and
# opens a circuit of the module's components.  The Windows programs run under
# wine, in the suite's wine prefix.
set(package_build -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
                  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}"
                  "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
                  "-DCMAKE_MODULE_LINKER_FLAGS=${CMAKE_SHARED_LINKER_FLAGS}")
if(WIN32)
  set(package_test windows.package)
  set(runner -)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME ${package_test}
           COMMAND bash ${TARVERS_RELEASE_TESTS}/package_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${PROJECT_VERSION} ${CMAKE_INSTALL_LIBDIR} windows 0 ${runner} ${package_build}
                   -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The environment of the suite's tests under wine (tests/windows).
    set_tests_properties(${package_test} PROPERTIES
      ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
      FIXTURES_REQUIRED wineprefix)
  endif()
else()
  set(package_test release.package)
  set(tool 0)
  if(TARGET tarvers_cli)
    set(tool 1)
  endif()
  add_test(NAME ${package_test}
           COMMAND bash ${TARVERS_RELEASE_TESTS}/package_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${PROJECT_VERSION} ${CMAKE_INSTALL_LIBDIR} linux ${tool} - ${package_build})
endif()
set_tests_properties(${package_test} PROPERTIES TIMEOUT 300)
