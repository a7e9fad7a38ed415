# What turns the build into a release, included at the end of the top-level
# CMakeLists.txt once every target exists.
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
if(TARVERS_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/release-tests.cmake)
endif()
