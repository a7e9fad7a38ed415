# Tests of the commands for a whole archive: render (parsed with pugixml, and
# drawn to PNG), save-selection, "-" for standard output, and upgrade
# on folders of circuits of every version, damaged files, files that are no
# circuits, and workers that crash or hang.
find_package(pugixml REQUIRED)
# A terminal for the progress bar, and Ctrl-C on time (util-linux, coreutils).
find_program(SCRIPT_PROGRAM script REQUIRED)
find_program(TIMEOUT_PROGRAM timeout REQUIRED)
# GNU parallel runs the shards of one upgrade side by side; the test that needs
# it fails and says what to install.
find_program(PARALLEL_PROGRAM parallel)
if(NOT PARALLEL_PROGRAM)
  set(PARALLEL_PROGRAM "")
endif()

add_executable(tarvers_archive_tests
    ${TOOL_TESTS}/archive_fixtures.cpp
    ${TOOL_TESTS}/archive_units_test.cpp
    ${TOOL_TESTS}/killed_save_test.cpp
    ${TOOL_TESTS}/common_options_test.cpp
    ${TOOL_TESTS}/conventions_test.cpp
    ${TOOL_TESTS}/diff_test.cpp
    ${TOOL_TESTS}/render_test.cpp
    ${TOOL_TESTS}/report_merge_test.cpp
    ${TOOL_TESTS}/save_selection_test.cpp
    ${TOOL_TESTS}/sharded_run_test.cpp
    ${TOOL_TESTS}/tool_runner.cpp
    ${TOOL_TESTS}/upgrade_test.cpp
    ${TOOL_TESTS}/verify_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/scratch.cpp)
target_include_directories(tarvers_archive_tests PRIVATE ${TOOL_TESTS} ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(tarvers_archive_tests PRIVATE tarvers_archive tarvers_file_builders pugixml::pugixml GTest::gtest
                      GTest::gtest_main)
target_compile_options(tarvers_archive_tests PRIVATE ${TARVERS_WARNINGS})
target_compile_definitions(tarvers_archive_tests PRIVATE TARVERS_TOOL="$<TARGET_FILE:tarvers_cli>"
                           TARVERS_SAMPLES="${SAMPLES}"
                           TARVERS_LSAN_SUPPRESSIONS="${TOOL_TESTS}/third-party-leaks.supp"
                           TARVERS_TEST_SETTINGS="${TOOL_SCRATCH}/no-settings.ini"
                           TARVERS_SCRIPT="${SCRIPT_PROGRAM}" TARVERS_TIMEOUT="${TIMEOUT_PROGRAM}"
                           TARVERS_TEST_PARTS="${TOOL_TESTS}/parts"
                           TARVERS_TEST_MANIFESTS="${TOOL_TESTS}" TARVERS_PLUGIN="$<TARGET_FILE:tarvers>"
                           TARVERS_PARALLEL="${PARALLEL_PROGRAM}")
add_dependencies(tarvers_archive_tests tarvers_cli tarvers)

# A folder of mixed files for the tests of the report page and of sharded runs.
add_executable(tarvers-make-archive
    ${TOOL_TESTS}/make_archive.cpp
    ${TOOL_TESTS}/archive_fixtures.cpp
    ${TOOL_TESTS}/tool_runner.cpp
)
target_include_directories(tarvers-make-archive PRIVATE ${TOOL_TESTS} ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(tarvers-make-archive PRIVATE tarvers_file_builders)
target_compile_options(tarvers-make-archive PRIVATE ${TARVERS_WARNINGS})
target_compile_definitions(tarvers-make-archive PRIVATE TARVERS_TOOL="$<TARGET_FILE:tarvers_cli>"
                           TARVERS_SAMPLES="${SAMPLES}" TARVERS_TEST_SETTINGS="${TOOL_SCRATCH}/no-settings.ini")
# The environment of every run of the tool (a settings file that does not
# exist, code page 1252, the plug-in built with it) is set by the tests
# themselves: gtest_discover_tests takes one variable only.
gtest_discover_tests(tarvers_archive_tests TEST_PREFIX tool.archive. DISCOVERY_MODE PRE_TEST)


# --- diff: its command line and the files it cannot open (status 2, never 1,
# which means a difference)
tarvers_tool_test(help.diff ARGS diff --help EXPECT "Usage: tarvers diff [[]OPTIONS[]] A B" "--json" "--strict")
tarvers_tool_test(usage.diff-without-b ARGS diff x.cir EXIT 2 EXPECT "B is required")
tarvers_tool_test(diff.unreadable ARGS diff ${SAMPLES}/no-such.cir ${SAMPLES}/amplifier-v7.cir EXIT 2
  EXPECT "no-such.cir: cannot be read")
tarvers_tool_test(diff.not-a-circuit ARGS diff ${SAMPLES}/amplifier-v7.cir ${SAMPLES}/README.md EXIT 2
  EXPECT "README.md")
tarvers_tool_test(diff.text ARGS diff ${SAMPLES}/amplifier-v7.cir ${SAMPLES}/filter-v6.cir EXIT 1 EXPECT
  "^A [^\n]*amplifier-v7.cir [(]format 7, 8 components[)]\nB [^\n]*filter-v6.cir [(]format 6, 4 components[)]\n"
  "\n  expected: format: 7 → 6\n" "\n  title: \"Amplifier\" → \"Low-pass filter\"\n"
  "\n  V1 [(]0x0A100010[)] links[[]0[]]: C1[.]0 → L1[.]0\n"
  "\n  V1 [(]0x0A100010[)] area: 64 bytes #792141c5 → 64 bytes #[0-9a-f]+, first difference at byte 0\n"
  "\n  only in A: [[]5[]] SC1 [(]0x0A100020[)]\n" "\n  only in B: [[]1[]] L1 [(]0x0A100003[)]\n"
  "\nthey differ: [0-9]+ differences [(]not counted: 2 differences expected of a conversion, which --strict counts[)]\n$")

# --- the HTML report, opened in the system's Chromium
add_test(NAME tool.report.page
         COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE:tarvers_cli>" "-DMAKE_ARCHIVE=$<TARGET_FILE:tarvers-make-archive>"
                 -DFILES=300 "-DBROWSER_DIR=${TOOL_TESTS}/browser" "-DNODE_DIR=${CMAKE_CURRENT_BINARY_DIR}/browser-node"
                 "-DSCRATCH=${TOOL_SCRATCH}/report-page" -P ${TOOL_TESTS}/report_page.cmake)
set_tests_properties(tool.report.page PROPERTIES TIMEOUT 300 ENVIRONMENT "${TOOL_ENV}"
                     ENVIRONMENT_MODIFICATION "TARVERS_LIBRARY=unset:")
tarvers_tool_test(report.not-a-report ARGS report ${SAMPLES}/README.md -o - EXIT 1 EXPECT "not a JSON report")
tarvers_tool_test(report.missing ARGS report ${TOOL_SCRATCH}/no-such.json -o - EXIT 1
  EXPECT "no-such.json: cannot be read: No such file or directory")
tarvers_tool_test(usage.upgrade-both-reports-to-output
  ARGS upgrade ${TOOL_TESTS}/heads ${TOOL_SCRATCH}/both-reports --report - --report-html -
  EXIT 2 EXPECT "cannot both go to standard output")
tarvers_tool_test(usage.report-without-output ARGS report run.json EXIT 2 EXPECT "--output is required")
