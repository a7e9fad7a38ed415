# Tests of the reference host: it opens every sample, converts it, binds the
# plug-in, and fails with a message that names the file.
set(TOOL_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
set(TOOL_SCRATCH ${CMAKE_CURRENT_BINARY_DIR}/test-scratch)
set(SAMPLES ${PROJECT_SOURCE_DIR}/samples)
file(MAKE_DIRECTORY ${TOOL_SCRATCH})
# A settings file that does not exist: saves take their defaults.
set(TOOL_ENV "TARVERS_SETTINGS=${TOOL_SCRATCH}/no-settings.ini" "TARVERS_ANSI_CODEPAGE=1252")

# tarvers_tool_test(NAME ARGS arg... [EXIT n|FAIL] [COLUMNS n] [EXPECT regex...] [REJECT regex...] [ENV VAR=value...]
#                   [COMMAND program arg...])
# COMMAND runs the tool through another program (the tool's path is the first
# ARGS then); COLUMNS bounds the width of every line of standard output.
function(tarvers_tool_test name)
  cmake_parse_arguments(T "" "EXIT;COLUMNS" "ARGS;EXPECT;REJECT;ENV;COMMAND" ${ARGN})
  if(NOT T_EXIT)
    set(T_EXIT 0)
  endif()
  if(T_COMMAND)
    list(POP_FRONT T_COMMAND program)
    set(defs "-DARG_0=${program}" "-DEXIT=${T_EXIT}")
    list(PREPEND T_ARGS ${T_COMMAND})
  else()
    set(defs "-DARG_0=$<TARGET_FILE:tarvers_cli>" "-DEXIT=${T_EXIT}")
  endif()
  if(T_COLUMNS)
    list(APPEND defs "-DMAX_COLUMNS=${T_COLUMNS}")
  endif()
  set(n 1)
  foreach(arg IN LISTS T_ARGS)
    list(APPEND defs "-DARG_${n}=${arg}")
    math(EXPR n "${n} + 1")
  endforeach()
  list(APPEND defs "-DARGC=${n}")
  set(i 0)
  foreach(re IN LISTS T_EXPECT)
    list(APPEND defs "-DEXPECT_${i}=${re}")
    math(EXPR i "${i} + 1")
  endforeach()
  set(i 0)
  foreach(re IN LISTS T_REJECT)
    list(APPEND defs "-DREJECT_${i}=${re}")
    math(EXPR i "${i} + 1")
  endforeach()
  add_test(NAME tool.${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${TOOL_TESTS}/run_case.cmake)
  set_tests_properties(tool.${name} PROPERTIES ENVIRONMENT "${TOOL_ENV};${T_ENV}"
                       ENVIRONMENT_MODIFICATION "TARVERS_LIBRARY=unset:")
  if(T_ENV MATCHES "TARVERS_LIBRARY=")
    set_tests_properties(tool.${name} PROPERTIES ENVIRONMENT_MODIFICATION "")
  endif()
endfunction()

# --- every sample, as text and as JSON.  A component is a line of its own, its
# links, texts, data and side blocks follow on indented lines, and no line is
# wider than a terminal of 100 columns.  DETAILS leads from a component's first
# line to one of its detail lines.
set(DETAILS "[^\n]*\n(      [^\n]*\n)*      ")

tarvers_tool_test(show.amplifier-v7 ARGS show ${SAMPLES}/amplifier-v7.cir COLUMNS 100 EXPECT
  "format +7\n" "DocMode +2\n" "Count +8 [(]LastIndex 7[)]" "Title +\"Amplifier\"" "Sheet +3745 x 2650, SheetKind 3"
  "SaveDate +2023-03-15 " "TrailerInt1 +7\n" "TrailerInt2 +-1\n"
  "\n  [[]0[]] V1  source.dll 0x0A100010  sub 0  at [(]160, 230[)]  size 40 x 60  angle 0  points 2\n"
  "\n      data   area 64 bytes #[0-9a-f]+\n      side   0x0A100030 8 bytes #[0-9a-f]+  0x0A100030 10 bytes #"
  # Links name the peer by its label and the connection point it is linked at.
  "\n  [[]1[]] R1  resistor.dll 0x0A100001  sub 0  at [(]410, 280[)] [^\n]*\n      links  pin 0 → R2[.]0  pin 1 → U1[.]2\n"
  "      texts  0=\"10k\"  1=\"1%\"\n      data   module data 32 bytes\n      side   0x0A100030 12 bytes #"
  "\n  [[]3[]] R2  resistor.dll [^\n]* angle 90 "
  "\n  [[]4[]] GND1 [^\n]*\n      links  pin 0 → R2[.]1\n"
  # The scope's module builds its own area, so the stored bytes are skipped: 128 zero bytes.
  "\n  [[]5[]] SC1  scope.dll [^\n]*  selected  points 2\n      links  pin 0 → U1[.]2\n"
  "data   area 128 bytes #a7b537c5  module data 16 bytes\n"
  # A link known from one end only: U1's inverting input joins R1 and R2.
  "\n  [[]6[]] U1  opamp.dll 0x0AC185F0 [^\n]*  points 3\n      links  pin 0 → C1[.]1  pin 1 → R2[.]0  pin 2 → R1[.]1\n"
  "      data   area 32 bytes #[0-9a-f]+  module data 32 bytes\n"
  REJECT "->0x")
tarvers_tool_test(show-json.amplifier-v7 ARGS show ${SAMPLES}/amplifier-v7.cir --json EXPECT
  "^{\n  \"file\": " "\"format\": 7," "\"count\": 8," "\"trailerInt1\": 7," "\"saveDate\": \"2023-03-15\""
  "\"label\": \"SC1\",[^}]*\"selected\": true" "\"text\": \"100n\""
  # The link's own fields, and the index of the component it reaches.
  "\"point\": 0,\n *\"typeId\": \"0x0A100001\",\n *\"number\": 1,\n *\"peerSlot\": 0,\n *\"peerIndex\": 1\n")

tarvers_tool_test(show.filter-v6 ARGS show ${SAMPLES}/filter-v6.cir COLUMNS 100 EXPECT
  "format +6\n" "Count +4 " "Title +\"Low-pass filter\"" "SheetKind 4\n" "SaveDate +2020-06-18 12:00"
  "TrailerInt1 +0\n" "\n  [[]1[]] L1  inductor.dll 0x0A100003  sub 0  at [(]200, 170[)] [^\n]*\n"
  "      links  pin 0 → V1[.]0  pin 1 → C1[.]0\n      texts  0=\"10m\"\n${DETAILS}side   0x0A100030 12 bytes #")
tarvers_tool_test(show-json.filter-v6 ARGS show ${SAMPLES}/filter-v6.cir --json EXPECT
  "\"format\": 6," "\"sheetKind\": 4," "\"title\": \"Low-pass filter\"" "\"module\": \"inductor.dll\"")

tarvers_tool_test(show.divider-v5 ARGS show ${SAMPLES}/divider-v5.cir COLUMNS 100 EXPECT
  "format +5\n" "DocMode +1\n" "Title +\"Divider\"" "SheetKind 2\n" "TrackMode +1\n"
  "\n  [[]1[]] R1 ${DETAILS}texts  0=\"22k\"  1=\"Réf. haute\"\n" "\n  [[]0[]] V1 ${DETAILS}data   area 64 bytes #")
tarvers_tool_test(show-json.divider-v5 ARGS show ${SAMPLES}/divider-v5.cir --json EXPECT
  "\"format\": 5," "\"text\": \"Réf. haute\"" "\"areaSize\": 64,")

tarvers_tool_test(show.oscillator-v4 ARGS show ${SAMPLES}/oscillator-v4.cir COLUMNS 100 EXPECT
  "format +4\n" "DocMode +1\n" "TrackMode +0\n" "DistanceMode +0\n" "SaveDate +2004-01-14 "
  "\n  [[]4[]] CV1  curve.dll 0x275395C5  sub 0  at [(]450, 150[)]  size 200 x 150 ${DETAILS}data   area 2976 bytes #"
  # 2000 bytes of the block in the file, and the limit that the open sets for this type.
  "data   area 2976 bytes #[0-9a-f]+\n      curve  275 of 300 set  min -1[.]46373  max 1[.]80514  mode 0  limit 0[.]01\n"
  "\n  [[]3[]] D1 ${DETAILS}texts  0=\"TD-100\"\n      data   module data 48 bytes\n      side   0x0A100030 11 bytes #")
tarvers_tool_test(show-json.oscillator-v4 ARGS show ${SAMPLES}/oscillator-v4.cir --json EXPECT
  "\"format\": 4," "\"module\": \"curve.dll\"" "\"areaSize\": 2976,")

tarvers_tool_test(show.bridge-v3 ARGS show ${SAMPLES}/bridge-v3.cir COLUMNS 100 EXPECT
  "format +3\n" "Count +8 " "Title +\"Bridge rectifier\""
  # Format 3 keeps no size, and moves the texts of this component type down by one.
  "\n  [[]1[]] D1  diode.dll 0x0A100004  sub 0  at [(]240, 250[)]  size 0 x 0  angle -40 "
  "\n  [[]5[]] LBL1 ${DETAILS}texts  0=\"Bridge\"  1=\"rev. B\"  3=\"in\"  4=\"out\"  5=\"24 V AC\"  6=\"34 V DC\"\n"
  "\n  [[]6[]] TB1 ${DETAILS}data   area 2976 bytes #[0-9a-f]+\n      curve  270 of 300 set  min 0  max 33[.]9997  mode 1  limit 1e[+]20\n")
tarvers_tool_test(show-json.bridge-v3 ARGS show ${SAMPLES}/bridge-v3.cir --json EXPECT
  "\"format\": 3," "\"count\": 8," "\"label\": \"LBL1\"")

# --- format 2: the reader translates every entry and hands it to the reference
# module of its type, which names, shapes and completes it; kinds 4, 5, 11 and
# 12 find their part in the reference part database.

tarvers_tool_test(show.first-steps-v2 ARGS show ${SAMPLES}/first-steps-v2.cir COLUMNS 100 EXPECT
  "format +2\n" "DocMode +1\n" "Count +3 [(]LastIndex 2[)]\n" "Title +\"\"\n" "Sheet +3745 x 3745, SheetKind 2\n"
  "TrackMode +0\n" "SaveDate +1995-04-11 18:00 [(]34800[.]75[)]\n"
  "\n  [[]0[]] V1  supply.dll 0x2E808424  sub 8  at [(]96, 200[)]  size 40 x 60  angle 0  style 1  points 2\n"
  "      links  pin 0 → R1[.]0  pin 1 → GND2[.]0\n      texts  0=\"5\"  1=\"0\"\n"
  "\n  [[]1[]] R1  passive.dll 0x0AC1A5C4  sub 0  at [(]304, 104[)]  size 60 x 20  angle 0  style 1  points 2\n"
  "      links  pin 0 → V1[.]0  pin 1 → GND2[.]0\n      texts  0=\"1[.]000000E[+]3\"  1=\"0\"  2=\"0\"\n"
  "      data   module data 32 bytes\n"
  # The ground's one pin names the resistor: the source's wire to it is one-sided.
  "\n  [[]2[]] GND2  supply.dll 0x2E808424  sub 0  at [(]304, 400[)]  size 30 x 20  angle 0  style 1  points 1\n"
  "      links  pin 0 → R1[.]1\n$"
  REJECT "curve  ")
add_test(NAME tool.show-json.first-steps-v2
         COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE:tarvers_cli>" "-DFILE=${SAMPLES}/first-steps-v2.cir"
                 "-DCHECK_0=format|2" "-DCHECK_1=count|3" "-DCHECK_2=components 2 label|GND2"
                 "-DCHECK_3=components 1 texts 0 text|1.000000E+3" "-DCHECK_4=components 0 links 1 peerIndex|2"
                 "-DCHECK_5=components 0 links 1 typeId|0x2E808424" "-DCHECK_6=components 2 links 0 peerSlot|1"
                 "-DCHECK_7=createDate|0000000080f1e040" "-DLENGTH_0=components 2 links|1"
                 -P ${TOOL_TESTS}/json_case.cmake)

tarvers_tool_test(show.every-kind-v2 ARGS show ${SAMPLES}/every-kind-v2.cir COLUMNS 100 EXPECT
  "format +2\n" "Count +16 [(]LastIndex 15[)]\n" "SaveDate +1996-02-05 "
  # Kind 2, sub-type 4 in the file, numbered 3.
  "\n  [[]2[]] R2  passive.dll 0x0AC1A5C4  sub 3 [^\n]*\n      links  pin 0 → D1[.]1  pin 1 → Q1[.]2\n"
  "      texts  0=\"2[.]200000E-6\"  1=\"1[.]000000E-3\"  2=\"5[.]000000E-1\"  3=\"25\"  4=\"0[.]1000000014901\"\n"
  # Reversed by its translation: its pins change places, and so do the pins that name them.
  "\n  [[]3[]] CE1  polarcap.dll 0x0AC18C30  sub 1 [^\n]* angle 0 [^\n]*\n      links  pin 0 → SW2[.]0  pin 1 → D1[.]0\n"
  # Reversed in the file: Angle 180.  Part number 2 is the third part of DBDiode.xml.
  "\n  [[]4[]] D1  pndiode.dll 0x0AC1912F  sub 2  at [(]600, 304[)]  size 40 x 20  angle 180  style 1  points 2\n"
  "      links  pin 0 → CE1[.]1  pin 1 → R2[.]0\n      texts  0=\"7[.]02E-9\"  1=\"1[.]808\"  2=\"0[.]0342\"  3=\"1000\""
  "\n  [[]5[]] Q1  bipolar.dll 0x0AC1D241  sub 1 [^\n]* points 3\n${DETAILS}texts  0=\"7[.]049E-15\"  1=\"374[.]6\""
  "\n${DETAILS}data   area 64 bytes #[0-9a-f]+  module data 64 bytes\n"
  "\n  [[]6[]] J1  jfet.dll 0x0AC1D0A3  sub 1 [^\n]*\n${DETAILS}texts  0=\"-2[.]5\"  1=\"8[.]8E-3\""
  # The first MOS part numbered 3 whose 25th number is 0 is the fourth.
  "\n  [[]7[]] M1  mosfet.dll 0x0AC1B5F3  sub 3 [^\n]*\n${DETAILS}texts  0=\"3[.]6\"  1=\"17[.]3\""
  "\n  [[]8[]] U1  opamp.dll 0x0AC185F0  sub 0 [^\n]*\n${DETAILS}texts  0=\"2E5\"  1=\"1E6\"  2=\"2E6\"  3=\"75\"\n"
  "\n  [[]9[]] SW2  supply.dll 0x2E808424  sub 11 [^\n]*\n${DETAILS}texts  0=\"true\"  1=\"0[.]05\"\n"
  # The curves: a formula and a table of kind 6, a formula of kind 7.
  "\n  [[]10[]] Ins1  table.dll 0x275395C9  sub 0  at [(]400, 400[)]  size 16 x 16  angle 0  style 128  points 2\n"
  "      links  pin 0 → U1[.]0\n      data   area 2976 bytes #[0-9a-f]+\n"
  "      curve  270 of 300 set  min -1[.]99986  max 2  mode 1  limit 1e[+]20\n"
  "\n  [[]11[]] Ins2  table.dll [^\n]*\n${DETAILS}curve  273 of 300 set  min -1  max 1  mode 1  limit 1e[+]20\n"
  "\n  [[]12[]] K3  supply.dll 0x2E808424  sub 1 [^\n]*\n      links  pin 0 → Ins1[.]0\n"
  "      texts  0=\"5[.]000000E-1\"  1=\"R1\"\n"
  "\n  [[]13[]] Ins1  curve.dll 0x275395C5  sub 0 [^\n]*\n${DETAILS}curve  270 of 300 set  min 0  max 2  mode 1  limit 0[.]01\n"
  "\n  [[]14[]] GND4  supply.dll 0x2E808424  sub 0 [^\n]* points 1\n      links  pin 0 → Q1[.]1\n"
  "\n  [[]15[]] LBL1  label.dll 0x0AC1C8B3  sub 0 [^\n]* points 0\n      texts  0=\"12\"  1=\"1\"  2=\"Label\"  3=\"0\"")
add_test(NAME tool.show-json.every-kind-v2
         COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE:tarvers_cli>" "-DFILE=${SAMPLES}/every-kind-v2.cir"
                 "-DCHECK_0=count|16" "-DCHECK_1=components 4 angle|180" "-DCHECK_2=components 7 subType|3"
                 "-DCHECK_3=components 12 texts 1 text|R1"
                 # The whole table of a formula curve: slot 5 has no value, slot 0 and 299 are 0.
                 "-DLENGTH_0=components 10 curve samples|300" "-DCHECK_4=components 10 curve samples 5|10000.0"
                 "-DCHECK_5=components 10 curve samples 0|0.0" "-DCHECK_6=components 10 curve samples 299|0.0"
                 "-DCHECK_7=components 10 curve setSlots|270" "-DCHECK_8=components 10 curve stepIndex|7"
                 "-DCHECK_9=components 10 curve sign|1" "-DCHECK_10=components 10 curve valueCount|20"
                 # The table's equation negates it; kind 7 took the step of the curve before.
                 "-DCHECK_11=components 11 curve sign|-1" "-DCHECK_12=components 11 curve samples 270|0.0"
                 "-DCHECK_13=components 13 curve limit|0.01" "-DCHECK_14=components 13 curve stepIndex|18"
                 "-DCHECK_15=components 11 curve min|-1.0" "-DLENGTH_1=components 13 curve samples|300"
                 -P ${TOOL_TESTS}/json_case.cmake)

# A folder of part databases in place of the built-in set: a part that only it
# has, and kinds whose database it lacks finding none (their texts stay empty).
tarvers_tool_test(show.parts-folder ARGS show ${SAMPLES}/every-kind-v2.cir --parts ${TOOL_TESTS}/parts COLUMNS 100
  EXPECT "\n  [[]4[]] D1  pndiode.dll 0x0AC1912F  sub 0 [^\n]*\n[^\n]*\n      texts  0=\"9[.]14E-9\"  1=\"1[.]91\"  2=\"0[.]9\"\n"
  "\n  [[]5[]] Q1  bipolar.dll 0x0AC1D241  sub 0 [^\n]*\n      links [^\n]*\n      data   area 64 bytes"
  REJECT "7[.]02E-9" "374[.]6")
file(MAKE_DIRECTORY ${TOOL_SCRATCH}/parts-bad-xml ${TOOL_SCRATCH}/parts-bad-value)
file(WRITE ${TOOL_SCRATCH}/parts-bad-xml/DBTrans.xml
  "<database fields=\"3\">\n  <part number=\"1\" name=\"Q-1\">\n    <value>1</value>\n</database>\n")
file(WRITE ${TOOL_SCRATCH}/parts-bad-value/DBMos.xml
  "<database fields=\"3\"><part number=\"1\" name=\"M-1\"><value>1</value><value>2 V</value></part></database>\n")
tarvers_tool_test(error.parts-malformed ARGS show ${SAMPLES}/first-steps-v2.cir --parts ${TOOL_SCRATCH}/parts-bad-xml
  EXIT 1 EXPECT "^tarvers: [^\n]*parts-bad-xml/DBTrans[.]xml: not well-formed XML at line 4, column [0-9]+: [^\n]+\n$")
tarvers_tool_test(error.parts-bad-value ARGS convert ${SAMPLES}/first-steps-v2.cir ${TOOL_SCRATCH}/never-written.cir
  --parts ${TOOL_SCRATCH}/parts-bad-value
  EXIT 1 EXPECT "parts-bad-value/DBMos[.]xml: part 1 [(]\"M-1\"[)], value 2: \"2 V\" is not a finite number")
tarvers_tool_test(error.v2-modules-missing ARGS show ${SAMPLES}/first-steps-v2.cir --modules ${TOOL_TESTS}/without-capacitor.json
  EXIT 1 EXPECT "^tarvers: [^\n]*first-steps-v2[.]cir: format 2: the module table holds 3 modules of the eleven component types that a version-2 circuit needs, not 11; a version-2 circuit needs a module of each of its eleven component types; [^\n]*without-capacitor[.]json has none for 0x0AC1A5C4 0x0AC18C30 [^\n]*\n$")

# --- merge: numbers continue the slots of the open circuit, positions move to the merge point

tarvers_tool_test(show.merge ARGS show ${SAMPLES}/filter-v6.cir --merge-into ${SAMPLES}/amplifier-v7.cir --at 500,300
  COLUMNS 100
  EXPECT "merged into +.*amplifier-v7.cir [(]format 7, 8 components[)]" "offset applied [(]400, 130[)]"
  "Count +12 [(]LastIndex 11[)]" "Title +\"Amplifier\""
  # The merged links reach the merged components, by their new numbers.
  "\n  [[]8[]] V2  source.dll 0x0A100010  sub 0  at [(]500, 330[)] [^\n]*\n      links  pin 0 → L1[.]0  pin 1 → GND3[.]1\n"
  "\n  [[]10[]] C2  capacitor.dll 0x0A100002  sub 0 "
  "\n  [[]11[]] GND3  ground.dll 0x0A100011  sub 0  at [(]615, 450[)]")

# --- convert: the format-7 file gives the same components

# CURVES: how many components keep a curve block.
foreach(case amplifier-v7:0 filter-v6:0 divider-v5:0 oscillator-v4:1 bridge-v3:1 first-steps-v2:0 every-kind-v2:3)
  string(REPLACE ":" ";" case ${case})
  list(GET case 0 sample)
  list(GET case 1 curves)
  add_test(NAME tool.convert.${sample}
           COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE:tarvers_cli>" "-DIN=${SAMPLES}/${sample}.cir"
                   "-DOUT=${TOOL_SCRATCH}/${sample}-converted.cir" "-DCURVES=${curves}"
                   -P ${TOOL_TESTS}/convert_roundtrip.cmake)
  set_tests_properties(tool.convert.${sample} PROPERTIES ENVIRONMENT "${TOOL_ENV}"
                       ENVIRONMENT_MODIFICATION "TARVERS_LIBRARY=unset:")
endforeach()

# --- about: the five texts and the binding

tarvers_tool_test(about ARGS about EXPECT
  "kind +E/S .Trvc\n" "author +Qdr\n" "version +V16.0\n" "web address +[^ \n]+\n" "module name +Tarvers\n"
  "binding: ok\n")
foreach(case "LoadDB;50" "ReadPCharDB;51" "CloseDB;52" "ReadNumDB;53")
  list(GET case 0 entry)
  list(GET case 1 code)
  # The binding failed: the command failed too.
  tarvers_tool_test(about.without-${entry} ARGS about --without ${entry} EXIT 1
    EXPECT "module name +Tarvers\n" "binding: 0101[;]Tarvers.dll[;] ${entry}=nil, error = ${code}\n"
    "tarvers: the plug-in did not bind"
    REJECT "binding: ok")
endforeach()

# --- failures name the file and what failed, and end with status 1

file(WRITE ${TOOL_SCRATCH}/not-a-circuit.cir "ABCDEFGH")
file(WRITE ${TOOL_SCRATCH}/two-bytes.cir "AB")
file(WRITE ${TOOL_SCRATCH}/one-byte.cir "A")
file(WRITE ${TOOL_SCRATCH}/bad-manifest.json "{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"areaSize\": 3}]}")
tarvers_tool_test(error.missing-file ARGS show ${TOOL_SCRATCH}/no-such-circuit.cir EXIT 1
  EXPECT "no-such-circuit.cir: cannot be read: No such file")
# Whatever the version word of the head, the plug-in gives its reason and the
# tool says it, after the file, in one line: the tool does not judge which
# versions the plug-in reads.  A reason that names a place in the file says how
# long the file is and which bytes the plug-in needed.
foreach(case "not-a-circuit;${TOOL_SCRATCH}/not-a-circuit.cir;format version 1145258561 is not supported"
             "version-0;${TOOL_TESTS}/heads/version-0.cir;format version 0 is not supported"
             "version-8;${TOOL_TESTS}/heads/version-8.cir;format version 8 is not supported"
             "version-minus-1;${TOOL_TESTS}/heads/version-minus-1.cir;format version -1 is not supported"
             "version-2;${TOOL_TESTS}/heads/version-2.cir;format 2: the file is 16 bytes long[;] the component table needs bytes 6 to 20,005"
             "two-bytes;${TOOL_SCRATCH}/two-bytes.cir;the file is 2 bytes long[;] the format version needs bytes 0 to 3"
             "one-byte;${TOOL_SCRATCH}/one-byte.cir;the file is 1 byte long[;] the format version needs bytes 0 to 3")
  list(GET case 0 name)
  list(GET case 1 file)
  list(GET case 2 reason)
  get_filename_component(base ${file} NAME)
  tarvers_tool_test(error.head-${name} ARGS show ${file} EXIT 1 EXPECT "^tarvers: [^\n]*${base}: ${reason}\n$")
endforeach()
# With -v the line also names the export and what it returned.
tarvers_tool_test(error.verbose ARGS -v show ${TOOL_TESTS}/heads/version-8.cir EXIT 1
  EXPECT "^tarvers: [^\n]*version-8.cir: format version 8 is not supported [(]AncVersions returned 1[)]\n$")
# The tool takes the plug-in's reason itself, whatever TARVERS_DIAGNOSTICS says.
tarvers_tool_test(error.diagnostics-variable ARGS show ${TOOL_TESTS}/heads/version-8.cir EXIT 1 ENV TARVERS_DIAGNOSTICS=1
  EXPECT "^tarvers: [^\n]*version-8.cir: format version 8 is not supported\n$")
# The plug-in's reason, then what the host can tell from the manifest.
tarvers_tool_test(error.module-missing ARGS show ${SAMPLES}/amplifier-v7.cir --modules ${TOOL_TESTS}/without-capacitor.json
  EXIT 1 EXPECT "^tarvers: [^\n]*amplifier-v7.cir: format 7: record 2: no module serves component type 0x0A100002; [^\n]*without-capacitor.json has no module of component type 0x0A100002 [(]component 2 of the file[)]\n$")
tarvers_tool_test(error.open-without-pointcompo ARGS show ${SAMPLES}/oscillator-v4.cir --modules ${TOOL_TESTS}/without-pointcompo.json
  EXIT 1 EXPECT "^tarvers: [^\n]*oscillator-v4.cir: format 4: record 3: the module of type 0x0A100004 has no PointCompo; component 3 of the file is of module diode.dll, which exports no PointCompo, needed to open format 4\n$")
tarvers_tool_test(error.save-without-pointcompo
  ARGS -v convert ${SAMPLES}/filter-v6.cir ${TOOL_SCRATCH}/never-written.cir --modules ${TOOL_TESTS}/without-pointcompo.json
  EXIT 1 EXPECT "^tarvers: [^\n]*never-written.cir: cannot be saved: record 3: its module ground.dll has no PointCompo [(]EnregistrerAct returned 1[)]\n$")
# A code-page setting that names no code page: the plug-in's reason names the setting.
tarvers_tool_test(error.unknown-code-page ARGS show ${SAMPLES}/divider-v5.cir ENV "TARVERS_ANSI_CODEPAGE=latin1"
  EXIT 1 EXPECT "^tarvers: [^\n]*divider-v5.cir: TARVERS_ANSI_CODEPAGE is \"latin1\", which is not a code page number [(]such as 1252 or 65001[)]\n$")
tarvers_tool_test(error.code-page-iconv-does-not-know ARGS show ${SAMPLES}/divider-v5.cir
  ENV "TARVERS_ANSI_CODEPAGE=1234" EXIT 1
  EXPECT "^tarvers: [^\n]*divider-v5.cir: TARVERS_ANSI_CODEPAGE is 1234, a code page that Windows or this system's iconv does not know\n$")
tarvers_tool_test(show.divider-v5-in-utf8 ARGS show ${SAMPLES}/divider-v5.cir ENV "TARVERS_ANSI_CODEPAGE=65001"
  EXPECT "Title +\"Divider\"" "texts  0=\"22k\"  1=\"R�f. haute\"")
tarvers_tool_test(error.bad-manifest ARGS show ${SAMPLES}/filter-v6.cir --modules ${TOOL_SCRATCH}/bad-manifest.json
  EXIT 1 EXPECT "bad-manifest.json: .*unknown key \"areaSize\"")
tarvers_tool_test(error.missing-library ARGS about --library ${TOOL_SCRATCH}/libnone.so
  EXIT 1 EXPECT "libnone.so: the plug-in cannot be loaded")
tarvers_tool_test(library-from-environment ARGS about EXIT 1 ENV "TARVERS_LIBRARY=${TOOL_SCRATCH}/env/libtarvers.so"
  EXPECT "env/libtarvers.so: the plug-in cannot be loaded")
tarvers_tool_test(library-option-over-environment ARGS about --library $<TARGET_FILE:tarvers>
  ENV "TARVERS_LIBRARY=${TOOL_SCRATCH}/env/libtarvers.so" EXPECT "binding: ok")

# The manifest's slot counts from 0; the numbering slot that the plug-in uses is one
# higher, or the shared slot 81.
tarvers_tool_test(modules ARGS modules --modules ${TOOL_TESTS}/without-pointcompo.json EXPECT
  "without-pointcompo.json\n" "\n  module +TypeId +manifest slot +numbering slot +exports\n"
  "\n  resistor.dll +0x0A100001  0 +1 +PointCompo InitFlag MemDonDll=32\n"
  "\n  ground.dll +0x0A100011  - +81 shared +InitFlag\n"
  "\n  scope.dll +0x0A100020  5 +6 +PointCompo InitFlag .*AreaCompo=128 OpenCompo\n"
  "partbank.dll +part database" "numbering slot: the manifest's slot [+] 1 ")

# --- a save that fails says why in one line: the target, then the plug-in's reason

file(MAKE_DIRECTORY ${TOOL_SCRATCH}/a-folder.cir)
file(WRITE ${TOOL_SCRATCH}/read-only.cir "old")
file(CHMOD ${TOOL_SCRATCH}/read-only.cir PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
file(WRITE ${TOOL_SCRATCH}/bad-settings.ini "[SoftWare\\Tarvel\\Circuit]\nPistes=abc\n")
foreach(case "folder;a-folder.cir;the target is a folder"
             "read-only;read-only.cir;the target is read-only"
             "missing-folder;no-such-folder/out.cir;the folder [^\n]*no-such-folder does not exist")
  list(GET case 0 label)
  list(GET case 1 out)
  list(GET case 2 reason)
  tarvers_tool_test(error.save-onto-${label} ARGS convert ${SAMPLES}/filter-v6.cir ${TOOL_SCRATCH}/${out}
    EXIT 1 EXPECT "^tarvers: [^\n]*${out}: cannot be saved: ${reason}[^\n]*\n$")
endforeach()
tarvers_tool_test(error.save-setting-not-an-integer ARGS convert ${SAMPLES}/filter-v6.cir ${TOOL_SCRATCH}/never-saved.cir
  EXIT FAIL ENV "TARVERS_SETTINGS=${TOOL_SCRATCH}/bad-settings.ini"
  EXPECT "^tarvers: [^\n]*never-saved.cir: cannot be saved: the setting Pistes [(]section [[]SoftWare.Tarvel.Circuit[]] of the settings file [^\n]*bad-settings.ini[)] holds a value that is not an integer")

# The built-in manifest: the version-2 types with their entry points, and the
# databases that the part bank serves.
tarvers_tool_test(modules.built-in ARGS modules EXPECT
  "\n  pndiode[.]dll +0x0AC1912F  10 +11 +PointCompo InitFlag MemDonDll=48 CtlValCompo MakeCompo GetValCompo=DBDiode[.]xml\n"
  "\n  curve[.]dll +0x275395C5  6 +7 +PointCompo InitFlag AreaCompo=2976 [(]curve[)]\n"
  "\n  label[.]dll +0x0AC1C8B3  - +81 shared +PointCompo InitFlag CtlValCompo MakeCompo\n"
  "\n +the built-in part databases:  DBDiode[.]xml 4 parts  DBTrans[.]xml 4 parts  DBTec[.]xml 3 parts  DBMos[.]xml 5 parts\n")
tarvers_tool_test(modules.parts-folder ARGS modules --parts ${TOOL_TESTS}/parts EXPECT
  "\n +[^\n]*tests/parts:  DBDiode[.]xml 2 parts\n")

# --- the committed samples are the generator's output

add_test(NAME tool.samples-current
         COMMAND ${CMAKE_COMMAND} "-DGENERATOR=$<TARGET_FILE:tarvers-make-samples>" "-DSAMPLES=${SAMPLES}"
                 "-DOUTDIR=${TOOL_SCRATCH}/samples" -P ${TOOL_TESTS}/samples_current.cmake)
# and so are their pictures, which the README shows.
add_test(NAME tool.samples-pictures-current
         COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE:tarvers_cli>" "-DROOT=${PROJECT_SOURCE_DIR}"
                 "-DOUTDIR=${TOOL_SCRATCH}/sample-pictures" -P ${TOOL_TESTS}/pictures_current.cmake)
set_tests_properties(tool.samples-pictures-current PROPERTIES ENVIRONMENT "${TOOL_ENV};LC_ALL=C"
                     ENVIRONMENT_MODIFICATION "TARVERS_LIBRARY=unset:")

# --- the scripts: tarvers.sh takes the caller's paths and shows a failed build;
# test.sh reports compactly and counts what failed.  They run on a small clone.

foreach(case tarvers-relative tarvers-slow-build tarvers-build-error test-passing test-failing)
  add_test(NAME tool.scripts.${case}
           COMMAND ${CMAKE_COMMAND} "-DROOT=${PROJECT_SOURCE_DIR}" "-DFIXTURE=${TOOL_TESTS}/script-fixture"
                   "-DWORK=${TOOL_SCRATCH}/scripts-${case}" "-DCASE=${case}" -P ${TOOL_TESTS}/scripts_test.cmake)
endforeach()

# --- the host's own parts

find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(tarvers_host_tests ${TOOL_TESTS}/host_test.cpp)
target_link_libraries(tarvers_host_tests PRIVATE tarvers_host GTest::gtest GTest::gtest_main)
target_compile_options(tarvers_host_tests PRIVATE ${TARVERS_WARNINGS})
gtest_discover_tests(tarvers_host_tests TEST_PREFIX tool.host. DISCOVERY_MODE PRE_TEST)
