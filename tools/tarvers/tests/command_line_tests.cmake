# The command line: the messages of a command line that the tool cannot take
# (status 2), --version, the help of the tool and of every command, and the
# manual page and completions made from the same definitions.

# --- a command line the tool cannot take ends with status 2, says why in one
# line that names the command, and where to read more

set(COMMANDS "about, show, convert, diff, save-selection, render, upgrade, report, modules")
foreach(case "no-command;;^tarvers: no command given; the commands are ${COMMANDS}\nRun 'tarvers --help' "
             "unknown-command;bogus;^tarvers: unknown command 'bogus'; the commands are ${COMMANDS}\nRun 'tarvers --help' "
             "unknown-command-with-file;open|x.cir;^tarvers: unknown command 'open'; "
             "unknown-option-in-front;--yaml|show|x.cir;^tarvers( show)?: unknown option '--yaml'\n"
             "no-file;show;^tarvers show: FILE is required\nRun 'tarvers show --help' for more information[.]\n$"
             "unknown-option;show|x.cir|--yaml;^tarvers show: unknown option '--yaml'\n"
             "unknown-option-without-file;show|--jsn;^tarvers show: unknown option '--jsn'\n"
             "unknown-option-without-input;convert|--bogus;^tarvers convert: unknown option '--bogus'\n"
             "at-without-merge;show|x.cir|--at|1,2;^tarvers show: --at needs --merge-into\n"
             "not-a-position;show|x.cir|--merge-into|y.cir|--at|500;--at: expected a position X,Y such as 500,300\n"
             "missing-manifest;modules|--modules|${TOOL_SCRATCH}/no-manifest.json;^tarvers modules: --modules: '[^']*no-manifest.json' does not exist\n"
             "missing-parts;show|x.cir|--parts|${TOOL_SCRATCH}/no-parts;--parts: '[^']*no-parts' does not exist\n"
             "parts-not-a-folder;show|x.cir|--parts|${TOOL_TESTS}/parts/DBDiode.xml;--parts: '[^']*DBDiode.xml' is not a folder\n"
             "manifest-in-front;--modules|${TOOL_SCRATCH}/no-manifest.json|show|x.cir;^tarvers( show)?: --modules: '"
             "unknown-entry;about|--without|OpenDB;--without: 'OpenDB' is not one of LoadDB, ReadPCharDB, CloseDB, ReadNumDB\n"
             "extra-argument;convert|a.cir|b.cir|c.cir;^tarvers convert: unexpected argument 'c.cir'\n"
             "no-output;convert|a.cir;^tarvers convert: OUT is required: give it after the input, or as -o OUT\n"
             "output-twice;convert|a.cir|b.cir|-o|c.cir;^tarvers convert: OUT and --output cannot be given together\n"
             "render-without-output;render|x.cir;^tarvers render: OUT is required: give it after the input, or as -o OUT\n"
             "save-selection-without-output;save-selection|x.cir;^tarvers save-selection: OUT is required"
             "value-missing;upgrade|a|b|--jobs;^tarvers upgrade: --jobs needs a value\n"
             "jobs-not-a-number;upgrade|a|b|-j|abc;^tarvers upgrade: --jobs: 'abc' is not a whole number\n"
             "timeout-negative;upgrade|a|b|--timeout|-1;^tarvers upgrade: --timeout: -1 is negative: give 0 or more seconds\n"
             "unknown-picture-format;render|a.cir|--format|gif;--format: 'gif' is not one of svg, png\n")
  list(GET case 0 name)
  list(GET case 1 args)
  list(GET case 2 reason)
  string(REPLACE "|" ";" args "${args}")
  tarvers_tool_test(usage.${name} ARGS ${args} EXIT 2 EXPECT "${reason}" "for more information[.]\n$"
    REJECT "The following|Run with --help|A subcommand|[Rr]equires ")
endforeach()

# --- the version of the tool, and the plug-in's own

tarvers_tool_test(version ARGS --version
  EXPECT "^tarvers ${PROJECT_VERSION}\nplug-in Tarvers V16[.]0 [(][^\n]*libtarvers[.]so[)]\n$")
tarvers_tool_test(version.without-plugin ARGS --version --library ${TOOL_SCRATCH}/libnone.so EXIT 1
  EXPECT "^tarvers ${PROJECT_VERSION}\n" "libnone.so: the plug-in cannot be loaded")

# --- the help of the tool and of every command: what a person reads, under the
# name the tool was run by, without the parser's own words, no wider than a terminal

set(PARSER_NOISE ":(FILE|DIR|TEXT|NUMBER|UINT|INT)|TEXT:|=fork|Needs:|Excludes:|REQUIRED|[{]fork,exec[}]|Subcommands:")
tarvers_tool_test(help ARGS --help COLUMNS 80
  EXPECT "^Usage: tarvers [[]OPTIONS[]] COMMAND [[]ARGUMENTS[]]\n"
  "\nCommands:\n  about +show what the plug-in says of itself, and bind it\n  show +open"
  "\n  --version +print the version" "\n  -q, --quiet +" "\nExamples:\n  tarvers about\n"
  "\nExit status:\n  0 +the command did what it was asked\n" "\nEnvironment:\n  TARVERS_LIBRARY +"
  REJECT "upgrade-worker" "/tools/tarvers/tarvers" "${PARSER_NOISE}")
foreach(case "about;" "show;FILE[.][.][.]" "convert;IN [[]OUT[]]" "save-selection;IN [[]OUT[]]" "render;FILE [[]OUT[]]"
             "upgrade;SRC [[]DEST[]]" "modules;" "diff;A B" "report;[[]RUN.json[]]" "report merge;SHARD.json[.][.][.]")
  list(GET case 0 command)
  list(GET case 1 arguments)
  string(REPLACE " " "-" name "${command}")
  string(REPLACE " " ";" words "${command}")
  tarvers_tool_test(help-page.${name} ARGS ${words} --help COLUMNS 80
    EXPECT "^Usage: tarvers ${command} [[]OPTIONS[]] ?${arguments}\n\n[A-Z]"
    "\nCommon options [(]also before the command's name[)]:\n  --library PATH +"
    "\nExamples:\n  tarvers ${command} " "\nExit status:\n  0 " "\nEnvironment:\n"
    REJECT "/tools/tarvers/tarvers" "${PARSER_NOISE}")
endforeach()
tarvers_tool_test(help.other-name COMMAND bash -c "exec -a /opt/bin/tv \"\$0\" show --help"
  ARGS $<TARGET_FILE:tarvers_cli> EXPECT "^Usage: tv show [[]OPTIONS[]] FILE" "\n  tv show circuit.cir\n" REJECT "/opt/bin")
tarvers_tool_test(help.no-name COMMAND bash -c "exec -a '' \"\$0\" --help"
  ARGS $<TARGET_FILE:tarvers_cli> EXPECT "^Usage: tarvers [[]OPTIONS[]]")

# --- the manual page and the completions, made at build time

set(TOOL_BUILT ${CMAKE_CURRENT_BINARY_DIR})
# groff warns of nothing; the page as man shows it.
tarvers_tool_test(manual.well-formed COMMAND groff -man -Tutf8 -ww -z ARGS ${TOOL_BUILT}/tarvers.1 REJECT ".")
tarvers_tool_test(manual.reads COMMAND man -l -P cat ARGS ${TOOL_BUILT}/tarvers.1 ENV MANWIDTH=100
  EXPECT "\nNAME\n +tarvers - the reference host of the Tarvers plug-in\n" "\nSYNOPSIS\n +tarvers [[]OPTIONS[]] COMMAND"
  "\n +tarvers upgrade [[]OPTIONS[]] SRC [[]DEST[]]\n" "\n   tarvers show [[]OPTIONS[]] FILE[.][.][.]\n"
  "\n +--merge-into BASE\n" "\nOPTIONS\n +--version\n" "\nEXIT STATUS\n" "\nENVIRONMENT\n +TARVERS_LIBRARY\n"
  "\nEXAMPLES\n" REJECT "${PARSER_NOISE}")
foreach(shell bash zsh)
  set(file tarvers.bash)
  if(shell STREQUAL "zsh")
    set(file _tarvers)
  endif()
  file(MAKE_DIRECTORY ${TOOL_SCRATCH}/completion-${shell}/sub)
  file(TOUCH ${TOOL_SCRATCH}/completion-${shell}/a.cir)
  add_test(NAME tool.completion.${shell} COMMAND bash ${TOOL_TESTS}/completion_test.sh ${shell} ${TOOL_BUILT}/${file}
           WORKING_DIRECTORY ${TOOL_SCRATCH}/completion-${shell})
endforeach()

# An installed tool loads the plug-in installed beside it, not the one it was built with.
tarvers_tool_test(installed-plugin COMMAND bash ${TOOL_TESTS}/installed_plugin.sh
  ARGS $<TARGET_FILE:tarvers_cli> $<TARGET_FILE:tarvers> ${CMAKE_INSTALL_LIBDIR}
  EXPECT "\nplug-in Tarvers V16[.]0 [(][^\n]*/bin/[.][.]/${CMAKE_INSTALL_LIBDIR}/libtarvers[.]so[)]\n$")
