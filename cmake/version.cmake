# The project's version number, set once by project() in the top-level
# CMakeLists.txt, reaches the code through a generated header and the DLL through
# its version resource.

# tarvers/version.h: TARVERS_VERSION and its parts, for the plug-in's tests and
# the reference host (link tarvers_version); installed with the public headers.
set(TARVERS_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${TARVERS_GENERATED_INCLUDE_DIR}/tarvers/version.h @ONLY)
add_library(tarvers_version INTERFACE)
target_include_directories(tarvers_version INTERFACE ${TARVERS_GENERATED_INCLUDE_DIR})

# Tarvers.dll carries a version resource (file and product version, description),
# compiled by the mingw resource compiler.
if(WIN32)
  enable_language(RC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${PROJECT_BINARY_DIR}/generated/version.rc @ONLY)
  target_sources(tarvers PRIVATE ${PROJECT_BINARY_DIR}/generated/version.rc)
endif()
