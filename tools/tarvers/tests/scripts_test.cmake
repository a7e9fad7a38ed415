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

# A cmake that writes down how each script calls it, then does what it is asked.
set(calls "${WORK}/cmake-calls.log")
file(WRITE "${WORK}/bin/cmake" "#!/bin/sh\necho \"$*\" >> \"${calls}\"\nexec \"${CMAKE_COMMAND}\" \"$@\"\n")
file(CHMOD "${WORK}/bin/cmake" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# run(<env VAR=value...> -- <bash arguments...>): from the caller's folder, with
# the cmake above first on PATH; sets status, out, err and all (standard output,
# then standard error).
function(run)
  list(FIND ARGN "--" split)
  list(SUBLIST ARGN 0 ${split} env)
  math(EXPR first "${split} + 1")
  list(SUBLIST ARGN ${first} -1 args)
  file(REMOVE "${calls}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${WORK}/bin:$ENV{PATH}" ${env} bash ${args}
                  WORKING_DIRECTORY "${caller}" RESULT_VARIABLE s OUTPUT_VARIABLE o ERROR_VARIABLE e)
  set(status "${s}" PARENT_SCOPE)
  set(out "${o}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
  set(all "${o}${e}" PARENT_SCOPE)
endfunction()

# Every build that the script ran had JOBS jobs.
function(expect_jobs jobs)
  file(STRINGS "${calls}" builds REGEX "--build")
  if(NOT builds)
    fail("the script built nothing")
  endif()
  foreach(build IN LISTS builds)
    if(NOT build MATCHES " -j ${jobs}( |$)")
      fail("a build without -j ${jobs}: cmake ${build}")
    endif()
  endforeach()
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
elseif(CASE STREQUAL "tarvers-slow-build")
  # A build that takes a while says how far it has come, on standard error,
  # and leaves standard output to the tool.
  run(FIXTURE_FAIL= FIXTURE_SLOW=3 PROGRESS_SECONDS=1 JOBS=3 -- ../clone/scripts/tarvers.sh show rel/in.cir)
  expect_status(0)
  if(NOT out STREQUAL "show rel/in.cir: first line from the caller\n")
    fail("expected only the tool's line on standard output")
  endif()
  if(NOT err MATCHES "^(tarvers[.]sh: building: [^\n]+ [(][0-9]+ s[)]\n)+$"
     OR NOT err MATCHES "tarvers[.]sh: building: step [0-9]+ of [0-9]+ [(][2-9] s[)]\n")
    fail("expected a progress line a second, then nothing, on standard error:\n${err}")
  endif()
  expect_jobs(3)
elseif(CASE STREQUAL "tarvers-build-error")
  run(FIXTURE_FAIL=release-build -- ../clone/scripts/tarvers.sh show rel/in.cir)
  expect_status(FAIL)
  # The compiler's own words, without the progress lines of the build.
  expect("tool[.]c" "undeclared_on_purpose")
  reject("show rel/in.cir" "\n[[][0-9]+/[0-9]+[]] ")
elseif(CASE STREQUAL "test-passing")
  run(FIXTURE_FAIL= FIXTURE_SLOW=2 ${quick} -- ../clone/scripts/test.sh)
  expect_status(0)
  expect_jobs(2)
  # The slow build of the native suite says how far it has come.
  expect("^native   building [(]preset linux-asan[)]\n(native   building: [^\n]*\n)+native   running the tests\n"
         "\nnative   building: step [0-9]+ of [0-9]+ [(][0-9]+ s[)]\n"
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
