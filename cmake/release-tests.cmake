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
