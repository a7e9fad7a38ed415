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
