# The file builders of tests/support, a library of their own: they write circuit
# files of every format from values, for the tests of both builds, the fuzz
# corpus, the benchmarks, the sample circuits and the format check.  They need
# no test framework and nothing of the core but its stored layouts.
add_library(tarvers_file_builders STATIC ${CMAKE_CURRENT_LIST_DIR}/builders.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/v2_every_kind.cpp)
target_include_directories(tarvers_file_builders PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tarvers_file_builders PUBLIC tarvers_layouts)
target_compile_options(tarvers_file_builders PRIVATE ${TARVERS_WARNINGS})
