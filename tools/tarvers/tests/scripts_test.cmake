# Runs scripts/tarvers.sh or scripts/test.sh of a small clone: the scripts of the
# project over script-fixture/, a project with the same presets and targets that
# builds in a second and installs nothing.
#   -DROOT=project root -DFIXTURE=script-fixture folder -DWORK=scratch folder -DCASE=name
set(clone "${WORK}/clone")
set(caller "${WORK}/caller")
file(REMOVE_RECURSE "${WORK}")
file(COPY "${FIXTURE}/" DESTINATION "${clone}" PATTERN "setup.sh" EXCLUDE)
file(COPY "${ROOT}/scripts/tarvers.sh" "${ROOT}/scripts/test.sh" "${ROOT}/scripts/lib.sh" DESTINATION "${clone}/scripts")
file(COPY "${FIXTURE}/setup.sh" DESTINATION "${clone}/scripts")
# The same relative name in the caller's folder and in the clone: which one the
# script reads shows from where it resolves the path.
file(WRITE "${caller}/rel/in.cir" "first line from the caller\n")
file(WRITE "${clone}/rel/in.cir" "first line from the clone\n")

# run(<env VAR=value...> -- <bash arguments...>): from the caller's folder; sets
# status and all (standard output, then standard error).
function(run)
  list(FIND ARGN "--" split)
  list(SUBLIST ARGN 0 ${split} env)
  math(EXPR first "${split} + 1")
  list(SUBLIST ARGN ${first} -1 args)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} bash ${args} WORKING_DIRECTORY "${caller}"
                  RESULT_VARIABLE s OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${s}" PARENT_SCOPE)
  set(all "${out}${err}" PARENT_SCOPE)
endfunction()

# Ends the test: the script's output as it came, then why it fails.
function(fail reason)
  message(NOTICE "---- output of the script\n${all}----")
  message(FATAL_ERROR "${reason}")
endfunction()

function(expect_status want)
  if(want STREQUAL "FAIL" AND status STREQUAL "0")
    fail("exit status 0, expected a failure")
  elseif(NOT want STREQUAL "FAIL" AND NOT status STREQUAL want)
    fail("exit status ${status}, expected ${want}")
  endif()
endfunction()

function(expect)
  foreach(re IN LISTS ARGN)
    if(NOT all MATCHES "${re}")
      fail("output does not match \"${re}\"")
    endif()
  endforeach()
endfunction()

function(reject)
  foreach(re IN LISTS ARGN)
    if(all MATCHES "${re}")
      fail("output matches \"${re}\", which it must not")
    endif()
  endforeach()
endfunction()

set(quick PROGRESS_SECONDS=1 FUZZ_SECONDS=3 JOBS=2)

if(CASE STREQUAL "tarvers-relative")
  # A successful build says nothing: what is printed is the tool's alone.
  run(FIXTURE_FAIL= -- ../clone/scripts/tarvers.sh show rel/in.cir)
  expect_status(0)
  if(NOT all STREQUAL "show rel/in.cir: first line from the caller\n")
    fail("expected only the caller's file, shown by the tool")
  endif()
  run(FIXTURE_FAIL= -- ../clone/scripts/tarvers.sh convert rel/in.cir rel/out.cir)
  expect_status(0)
  if(NOT EXISTS "${caller}/rel/out.cir" OR EXISTS "${clone}/rel/out.cir")
    fail("convert wrote its OUT beside the clone's root, not in the caller's folder")
  endif()
elseif(CASE STREQUAL "tarvers-build-error")
  run(FIXTURE_FAIL=release-build -- ../clone/scripts/tarvers.sh show rel/in.cir)
  expect_status(FAIL)
  # The compiler's own words, without the progress lines of the build.
  expect("tool[.]c" "undeclared_on_purpose")
  reject("show rel/in.cir" "\n[[][0-9]+/[0-9]+[]] ")
elseif(CASE STREQUAL "test-passing")
  run(FIXTURE_FAIL= ${quick} -- ../clone/scripts/test.sh)
  expect_status(0)
  expect("^native   building [(]preset linux-asan[)]\nnative   running the tests\n"
         "\nnative   2 passed, 0 failed, 1 skipped [(][0-9]+ s[)]\n"
         "\nWindows  2 passed, 0 failed, 1 skipped [(][0-9]+ s[)]\n"
         # What the fuzzer is doing, while it runs.
         "\nfuzzing  4096 executions so far, coverage 17, corpus 9 inputs [(][0-9]+ s[)]\n"
         "\n== summary\nnative   2 passed, 0 failed, 1 skipped [^\n]*\nWindows  2 passed, [^\n]*\n"
         "fuzzing  passed: 3 saved inputs replayed, 5000 executions in 3 s, no fault [^\n]*\n5 passed, 0 failed\n$")
  # Nothing of the passing tests but the count.
  reject("Passed" "Start +[0-9]+:" "Test project" "tests passed")
elseif(CASE STREQUAL "test-failing")
  run(FIXTURE_FAIL=native-test,windows-build,fuzz-run ${quick} -- ../clone/scripts/test.sh)
  expect_status(1)
  expect(
    # A failed test shows its whole output, one that cannot run says why.
    "native[.]fails [.]+[*][*][*]Failed [^\n]*\nfirst line of the failure\nsecond line\nlast line of the failure\n"
    "native[.]not-run [^\n]*Not Run"
    "\nnative   2 passed, 2 failed, 1 skipped "
    # A failed build shows the compiler's errors, and the suites after it still run.
    "tool[.]c[^\n]*undeclared_on_purpose" "\nWindows  the build failed "
    "AddressSanitizer: heap-buffer-overflow" "fuzzing found a fault" "\nfuzzing  failed "
    "\n== summary\nnative   2 passed, 2 failed, 1 skipped [^\n]*\nWindows  the build failed [^\n]*\nfuzzing  failed [^\n]*\n"
    "2 passed, 4 failed\n$")
  reject("native[.]passes .*Passed")
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
