# Flags of every build, included by the top-level CMakeLists.txt before any
# target is made.

# Warnings as errors: on in the builds of scripts/test.sh, off by default so that
# a compiler other than ours, with warnings of its own, still builds the project.
option(TARVERS_WERROR "Treat the project's warnings as errors" OFF)
if(TARVERS_WERROR)
  list(APPEND TARVERS_WARNINGS -Werror)
endif()

# Reproducible artifacts: two builds of the same sources in different folders
# give the same bytes.  Paths of the source and build folders are written as
# relative ones in debug information, assertions and __FILE__; static archives
# hold no time stamps, owners or modes; a PE file gets no link time stamp.  The
# ELF build-id is a hash of the linked content, so it stays and is the same.
# The build folder may lie inside the source folder: its map comes last, which
# g++ tries first (clang takes the longest match).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# compile_commands.json of every build, for scripts/tidy.sh and editors.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
