# Tests of the reference host: it opens every sample, converts it, binds the
# plug-in, and fails with a message that names the file.
set(TOOL_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
set(TOOL_SCRATCH ${CMAKE_CURRENT_BINARY_DIR}/test-scratch)
set(SAMPLES ${PROJECT_SOURCE_DIR}/samples)
file(MAKE_DIRECTORY ${TOOL_SCRATCH})
# A settings file that does not exist: saves take their defaults.
set(TOOL_ENV "TARVERS_SETTINGS=${TOOL_SCRATCH}/no-settings.ini" "TARVERS_ANSI_CODEPAGE=1252")

# tarvers_tool_test(NAME ARGS arg... [EXIT 0|FAIL] [EXPECT regex...] [REJECT regex...] [ENV VAR=value...])
function(tarvers_tool_test name)
  cmake_parse_arguments(T "" "EXIT" "ARGS;EXPECT;REJECT;ENV" ${ARGN})
  if(NOT T_EXIT)
    set(T_EXIT 0)
  endif()
  set(defs "-DARG_0=$<TARGET_FILE:tarvers_cli>" "-DEXIT=${T_EXIT}")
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

# --- every sample, as text and as JSON

tarvers_tool_test(show.amplifier-v7 ARGS show ${SAMPLES}/amplifier-v7.cir EXPECT
  "format +7\n" "DocMode +2\n" "Count +6 [(]LastIndex 5[)]" "Title +\"Amplifier\"" "Sheet +3745 x 2650, SheetKind 3"
  "SaveDate +2023-03-15 " "TrailerInt1 +7\n" "TrailerInt2 +-1\n"
  "[[]0[]] 0x0A100010 source.dll +sub 0 +V1 +at [(]100, 400[)] +size 40 x 60 +angle 0 .*area 64 #[0-9a-f]+ +side 0x0A100030:8 #[0-9a-f]+ 0x0A100030:10 #"
  "[[]1[]] 0x0A100001 resistor.dll +sub 0 +R1 +at [(]300, 300[)] .*links 0->0x0A100010/1 1->0x0A100002/1 +texts 0=\"10k\" 1=\"1%\" +area 0 +side 0x0A100030:12"
  "[[]3[]] 0x0A100001 resistor.dll .* R2 .* angle 90 "
  # The scope's module builds its own area, so the stored bytes are skipped: 128 zero bytes.
  "[[]5[]] 0x0A100020 scope.dll .* SC1 .* selected +points 2 +links 0->0x0A100011/1 .*area 128 #a7b537c5")
tarvers_tool_test(show-json.amplifier-v7 ARGS show ${SAMPLES}/amplifier-v7.cir --json EXPECT
  "^{\n  \"file\": " "\"format\": 7," "\"count\": 6," "\"trailerInt1\": 7," "\"saveDate\": \"2023-03-15\""
  "\"label\": \"SC1\",[^}]*\"selected\": true" "\"text\": \"100n\"")

tarvers_tool_test(show.filter-v6 ARGS show ${SAMPLES}/filter-v6.cir EXPECT
  "format +6\n" "Count +4 " "Title +\"Low-pass filter\"" "SheetKind 4\n" "SaveDate +2020-06-18 12:00"
  "TrailerInt1 +0\n" "L1 +at [(]300, 200[)] .*texts 0=\"10m\" +area 0 +side 0x0A100030:12 #")
tarvers_tool_test(show-json.filter-v6 ARGS show ${SAMPLES}/filter-v6.cir --json EXPECT
  "\"format\": 6," "\"sheetKind\": 4," "\"title\": \"Low-pass filter\"" "\"module\": \"inductor.dll\"")

tarvers_tool_test(show.divider-v5 ARGS show ${SAMPLES}/divider-v5.cir EXPECT
  "format +5\n" "DocMode +1\n" "Title +\"Divider\"" "SheetKind 2\n" "TrackMode +1\n"
  "R1 .*texts 0=\"22k\" 1=\"Réf. haute\"" "V1 .*area 64 #")
tarvers_tool_test(show-json.divider-v5 ARGS show ${SAMPLES}/divider-v5.cir --json EXPECT
  "\"format\": 5," "\"text\": \"Réf. haute\"" "\"areaSize\": 64,")

tarvers_tool_test(show.oscillator-v4 ARGS show ${SAMPLES}/oscillator-v4.cir EXPECT
  "format +4\n" "DocMode +1\n" "TrackMode +0\n" "DistanceMode +0\n" "SaveDate +2004-01-14 "
  "CV1 +at [(]700, 100[)] +size 200 x 150 .*area 3000 #" "D1 .*texts 0=\"TD-100\" +area 0 +side 0x0A100030:11 #")
tarvers_tool_test(show-json.oscillator-v4 ARGS show ${SAMPLES}/oscillator-v4.cir --json EXPECT
  "\"format\": 4," "\"module\": \"curve.dll\"" "\"areaSize\": 3000,")

tarvers_tool_test(show.bridge-v3 ARGS show ${SAMPLES}/bridge-v3.cir EXPECT
  "format +3\n" "Count +7 " "Title +\"Bridge rectifier\""
  # Format 3 keeps no size, and moves the texts of this component type down by one.
  "D1 +at [(]300, 200[)] +size 0 x 0 "
  "LBL1 .*texts 0=\"Bridge\" 1=\"rev. B\" 3=\"in\" 4=\"out\" 5=\"24 V AC\" 6=\"34 V DC\" "
  "TB1 .*area 3000 #")
tarvers_tool_test(show-json.bridge-v3 ARGS show ${SAMPLES}/bridge-v3.cir --json EXPECT
  "\"format\": 3," "\"count\": 7," "\"label\": \"LBL1\"")

# --- merge: numbers continue the slots of the open circuit, positions move to the merge point

tarvers_tool_test(show.merge ARGS show ${SAMPLES}/filter-v6.cir --merge-into ${SAMPLES}/amplifier-v7.cir --at 500,300
  EXPECT "merged into +.*amplifier-v7.cir [(]format 7, 6 components[)]" "offset applied [(]400, 100[)]"
  "Count +10 [(]LastIndex 9[)]" "Title +\"Amplifier\""
  "[[]6[]] 0x0A100010 source.dll +sub 0 +V2 +at [(]500, 400[)] .*links 0->0x0A100003/1 1->0x0A100011/2 "
  "[[]8[]] 0x0A100002 capacitor.dll +sub 0 +C2 "
  "[[]9[]] 0x0A100011 ground.dll +sub 0 +GND2 +at [(]700, 700[)]")

# --- convert: the format-7 file gives the same components

foreach(sample amplifier-v7 filter-v6 divider-v5 oscillator-v4 bridge-v3)
  add_test(NAME tool.convert.${sample}
           COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE:tarvers_cli>" "-DIN=${SAMPLES}/${sample}.cir"
                   "-DOUT=${TOOL_SCRATCH}/${sample}-converted.cir" -P ${TOOL_TESTS}/convert_roundtrip.cmake)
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
  tarvers_tool_test(about.without-${entry} ARGS about --without ${entry}
    EXPECT "module name +Tarvers\n" "binding: 0101[;]Tarvers.dll[;] ${entry}=nil, error = ${code}\n"
    REJECT "binding: ok")
endforeach()

# --- failures name the file and what failed

file(WRITE ${TOOL_SCRATCH}/not-a-circuit.cir "ABCDEFGH")
file(WRITE ${TOOL_SCRATCH}/bad-manifest.json "{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"areaSize\": 3}]}")
tarvers_tool_test(error.missing-file ARGS show ${TOOL_SCRATCH}/no-such-circuit.cir EXIT FAIL
  EXPECT "no-such-circuit.cir: cannot be read: No such file")
tarvers_tool_test(error.unsupported-version ARGS show ${TOOL_SCRATCH}/not-a-circuit.cir EXIT FAIL
  EXPECT "not-a-circuit.cir: unsupported format version 1145258561")
tarvers_tool_test(error.module-missing ARGS show ${SAMPLES}/amplifier-v7.cir --modules ${TOOL_TESTS}/without-capacitor.json
  EXIT FAIL EXPECT "amplifier-v7.cir: component type 0x0A100002 [(]component 2 of the file[)] has no module in .*without-capacitor.json"
  # The plug-in's own reason comes too.
  "Tarvers: record 2: no module serves component type 0x0A100002")
tarvers_tool_test(error.open-without-pointcompo ARGS show ${SAMPLES}/oscillator-v4.cir --modules ${TOOL_TESTS}/without-pointcompo.json
  EXIT FAIL EXPECT "oscillator-v4.cir: component 3 of the file is of module diode.dll, which exports no PointCompo")
tarvers_tool_test(error.save-without-pointcompo
  ARGS convert ${SAMPLES}/amplifier-v7.cir ${TOOL_SCRATCH}/never-written.cir --modules ${TOOL_TESTS}/without-pointcompo.json
  EXIT FAIL EXPECT "never-written.cir: component 4 is of module ground.dll, which exports no PointCompo [(]EnregistrerAct returned 1[)]")
# A code-page setting that names no code page: the plug-in's reason names the setting.
tarvers_tool_test(error.unknown-code-page ARGS show ${SAMPLES}/divider-v5.cir ENV "TARVERS_ANSI_CODEPAGE=latin1"
  EXIT FAIL EXPECT "Tarvers: TARVERS_ANSI_CODEPAGE is \"latin1\", which is not a code page number"
  "divider-v5.cir: the plug-in could not open it")
tarvers_tool_test(error.code-page-iconv-does-not-know ARGS show ${SAMPLES}/divider-v5.cir
  ENV "TARVERS_ANSI_CODEPAGE=1234" EXIT FAIL
  EXPECT "Tarvers: TARVERS_ANSI_CODEPAGE is 1234, a code page that Windows or this system's iconv does not know")
tarvers_tool_test(show.divider-v5-in-utf8 ARGS show ${SAMPLES}/divider-v5.cir ENV "TARVERS_ANSI_CODEPAGE=65001"
  EXPECT "Title +\"Divider\"" "R1 .*texts 0=\"22k\" 1=\"R�f. haute\"")
tarvers_tool_test(error.bad-manifest ARGS show ${SAMPLES}/filter-v6.cir --modules ${TOOL_SCRATCH}/bad-manifest.json
  EXIT FAIL EXPECT "bad-manifest.json: .*unknown key \"areaSize\"")
tarvers_tool_test(error.missing-library ARGS about --library ${TOOL_SCRATCH}/libnone.so
  EXIT FAIL EXPECT "libnone.so: the plug-in cannot be loaded")
tarvers_tool_test(library-from-environment ARGS about EXIT FAIL ENV "TARVERS_LIBRARY=${TOOL_SCRATCH}/env/libtarvers.so"
  EXPECT "env/libtarvers.so: the plug-in cannot be loaded")
tarvers_tool_test(library-option-over-environment ARGS about --library $<TARGET_FILE:tarvers>
  ENV "TARVERS_LIBRARY=${TOOL_SCRATCH}/env/libtarvers.so" EXPECT "binding: ok")

tarvers_tool_test(modules ARGS modules --modules ${TOOL_TESTS}/without-pointcompo.json EXPECT
  "without-pointcompo.json\n" "resistor.dll +0x0A100001 +slot 1 +PointCompo InitFlag MemDonDll=32\n"
  "ground.dll +0x0A100011 +slot 81 +InitFlag\n" "scope.dll +0x0A100020 +slot 6 .*AreaCompo=128 OpenCompo\n"
  "partbank.dll +part database")

# --- the committed samples are the generator's output

add_test(NAME tool.samples-current
         COMMAND ${CMAKE_COMMAND} "-DGENERATOR=$<TARGET_FILE:tarvers-make-samples>" "-DSAMPLES=${SAMPLES}"
                 "-DOUTDIR=${TOOL_SCRATCH}/samples" -P ${TOOL_TESTS}/samples_current.cmake)

# --- the host's own parts

find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(tarvers_host_tests ${TOOL_TESTS}/host_test.cpp)
target_link_libraries(tarvers_host_tests PRIVATE tarvers_host GTest::gtest GTest::gtest_main)
target_compile_options(tarvers_host_tests PRIVATE ${TARVERS_WARNINGS})
gtest_discover_tests(tarvers_host_tests TEST_PREFIX tool.host. DISCOVERY_MODE PRE_TEST)
