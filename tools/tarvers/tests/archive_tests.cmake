# Tests of the commands for a whole archive: render (parsed with pugixml and
# drawn by rsvg-convert), save-selection, "-" for standard output, and upgrade
# on folders of circuits of every version, damaged files, files that are no
# circuits, and workers that crash or hang.
find_package(pugixml REQUIRED)
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  # The test that needs it fails and says what to install.
  set(RSVG_CONVERT "")
endif()
# A terminal for the progress bar, and Ctrl-C on time (util-linux, coreutils).
find_program(SCRIPT_PROGRAM script REQUIRED)
find_program(TIMEOUT_PROGRAM timeout REQUIRED)

add_executable(tarvers_archive_tests
    ${TOOL_TESTS}/archive_fixtures.cpp
    ${TOOL_TESTS}/archive_units_test.cpp
    ${TOOL_TESTS}/killed_save_test.cpp
    ${TOOL_TESTS}/render_test.cpp
    ${TOOL_TESTS}/save_selection_test.cpp
    ${TOOL_TESTS}/tool_runner.cpp
    ${TOOL_TESTS}/upgrade_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/builders.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/scratch.cpp)
target_include_directories(tarvers_archive_tests PRIVATE ${TOOL_TESTS} ${PROJECT_SOURCE_DIR}/tests/support
                           ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tarvers_archive_tests PRIVATE tarvers_archive tarvers_layouts pugixml::pugixml GTest::gtest
                      GTest::gtest_main)
target_compile_options(tarvers_archive_tests PRIVATE ${TARVERS_WARNINGS})
target_compile_definitions(tarvers_archive_tests PRIVATE TARVERS_TOOL="$<TARGET_FILE:tarvers_cli>"
                           TARVERS_SAMPLES="${SAMPLES}" TARVERS_RSVG_CONVERT="${RSVG_CONVERT}"
                           TARVERS_TEST_SETTINGS="${TOOL_SCRATCH}/no-settings.ini"
                           TARVERS_SCRIPT="${SCRIPT_PROGRAM}" TARVERS_TIMEOUT="${TIMEOUT_PROGRAM}")
add_dependencies(tarvers_archive_tests tarvers_cli tarvers)
# The environment of every run of the tool (a settings file that does not
# exist, code page 1252, the plug-in built with it) is set by the tests
# themselves: gtest_discover_tests takes one variable only.
gtest_discover_tests(tarvers_archive_tests TEST_PREFIX tool.archive. DISCOVERY_MODE PRE_TEST)

# --- the command lines of the new commands

tarvers_tool_test(help.upgrade ARGS upgrade --help EXPECT "Usage: tarvers upgrade [[]OPTIONS[]] SRC [[]DEST[]]"
  "--in-place" "--backup" "--from-list LIST" "--jobs N" "--timeout SECONDS" "--report FILE.json" "--render"
  REJECT "upgrade-worker")
tarvers_tool_test(help.no-worker ARGS --help EXPECT "render" "save-selection" "upgrade" REJECT "upgrade-worker")
tarvers_tool_test(usage.render-without-output ARGS render x.cir EXIT 2 EXPECT "--output is required")
tarvers_tool_test(usage.save-selection-without-out ARGS save-selection x.cir EXIT 2 EXPECT "OUT is required")
