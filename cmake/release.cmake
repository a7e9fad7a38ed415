# What turns the build into a release, included at the end of the top-level
# CMakeLists.txt once every target exists: the version number passed on, the
# install rules and the package, and their tests.
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
if(TARVERS_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/release-tests.cmake)
endif()
