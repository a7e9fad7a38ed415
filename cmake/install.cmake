# What `cmake --install` puts into the prefix: the plug-in library (Tarvers.dll
# in bin/ with its import library in lib/, or libtarvers.so in lib/), the public
# headers with the generated version.h, the .def file of the exports, and the
# CMake package that module and host authors find with find_package(tarvers).
# The reference host, its completion and its manual page have their rules in
# tools/tarvers.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  set(TARVERS_LIBRARY_DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(TARVERS_LIBRARY_DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
set(TARVERS_DEF_DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(TARVERS_PACKAGE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarvers)

install(TARGETS tarvers
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT plugin
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT plugin
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT plugin)
# The Linux binding's header is for hosts of libtarvers.so alone.
if(WIN32)
  set(TARVERS_HEADERS_LEFT_OUT PATTERN posix_binding.h EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tarvers ${TARVERS_GENERATED_INCLUDE_DIR}/tarvers
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT plugin FILES_MATCHING PATTERN "*.h" ${TARVERS_HEADERS_LEFT_OUT})
install(FILES ${PROJECT_SOURCE_DIR}/src/plugin/Tarvers.def DESTINATION ${TARVERS_DEF_DESTINATION} COMPONENT plugin)

# The package: the configuration, whose library names the build fills in, and
# its version file, which serves requests for the same major version.  A host
# links the DLL through its import library, the shared library by its soname.
if(WIN32)
  set(TARVERS_IMPORTED_LINK_PROPERTY
      "IMPORTED_IMPLIB \"\${PACKAGE_PREFIX_DIR}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:tarvers>\"")
else()
  set(TARVERS_IMPORTED_LINK_PROPERTY "IMPORTED_SONAME \"$<TARGET_SONAME_FILE_NAME:tarvers>\"")
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarversConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/tarversConfig.cmake.in
                              INSTALL_DESTINATION ${TARVERS_PACKAGE_DESTINATION}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR TARVERS_LIBRARY_DESTINATION
                                        TARVERS_DEF_DESTINATION)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/tarversConfig.cmake
              INPUT ${PROJECT_BINARY_DIR}/package/tarversConfig.cmake.in)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tarversConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/tarversConfig.cmake ${PROJECT_BINARY_DIR}/package/tarversConfigVersion.cmake
        DESTINATION ${TARVERS_PACKAGE_DESTINATION} COMPONENT plugin)
