#!/usr/bin/env bash
# Builds everything and runs every suite: the native tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, clang-tidy over the native build's sources, the
# Windows suite on the real DLL under wine, and a short fuzzing run.  Every build
# treats warnings as errors.
#
# It prints a line as each step of a suite begins and a progress line every 10 s
# (of a build too);
# passing tests print nothing, while whatever fails (a build, a test, the fuzzer)
# prints its whole output.  It ends with one line per suite and the overall
# "N passed, N failed", and exits with 1 when anything failed.  A suite whose
# build fails counts as one failure, the fuzzing run as one case; the later
# suites still run.
#
# Environment: JOBS, parallel build and test jobs (default: the processors);
# FUZZ_SECONDS, how long to fuzz (default 60); FORMAT_CHECK=0 leaves out the
# check of the sources against .clang-format; PROGRESS_SECONDS, the time between
# progress lines (default 10).  The logs of every step stay in build/test-logs/.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
. scripts/lib.sh
bash scripts/setup.sh || exit 1

jobs=$(build_jobs)
every=${PROGRESS_SECONDS:-10}
logs="$root/build/test-logs"
mkdir -p "$logs"

summary=()
total_passed=0
total_failed=0

# say LABEL TEXT: a line of the suite LABEL.
say() { printf '%-8s %s\n' "$1" "$2"; }

# record LABEL PASSED FAILED TEXT: the suite's result, for the summary.
record() {
  summary+=("$(say "$1" "$4")")
  total_passed=$((total_passed + $2))
  total_failed=$((total_failed + $3))
  say "$1" "$4"
}

# start_progress LABEL COMMAND...: every $every seconds, LABEL and what COMMAND
# prints, until stop_progress.
start_progress() {
  local label=$1
  shift
  (
    pause=
    trap 'kill $pause 2>/dev/null; exit 0' TERM
    start=$SECONDS
    while :; do
      sleep "$every" &
      pause=$!
      wait "$pause"
      say "$label" "$("$@") ($((SECONDS - start)) s)"
    done
  ) &
  progress=$!
}
stop_progress() {
  kill "$progress" 2>/dev/null
  wait "$progress" 2>/dev/null
}

# build LABEL PRESET: configures and builds a preset, warnings as errors; the
# output only on failure, on standard output with the rest.
build() {
  say "$1" "building (preset $2)"
  local label
  label=$(printf '%-8s' "$1")
  run_with_progress "$label" "$logs/$2-configure.log" cmake --preset "$2" -DTARVERS_WERROR=ON 2>&1 &&
    run_with_progress "$label" "$logs/$2-build.log" cmake --build --preset "$2" -j "$jobs" 2>&1
}

# What ctest prints, less what a pass prints: its start and end lines, the
# heading and the closing count.  Anything else comes through: a failure with
# its output, a skipped test, ctest's own errors.
drop_passes() {
  awk '/^ *Start +[0-9]+: / { next }
       /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$/ { next }
       /^Internal ctest changing into directory: |^Test project |^[0-9]+% tests passed, |^Total Test time / { next }
       /^$/ { blank = 1; next }
       { if (blank && shown) print ""; blank = 0; shown = 1; print; fflush() }'
}

# "k of n tests done", from the latest result line in a ctest log.
tests_done() {
  local last
  last=$(grep -oE '^ *[0-9]+/[0-9]+ Test ' "$1" 2>/dev/null | tail -n 1 | awk '{ print $1 }')
  if [ -n "$last" ]; then echo "${last%/*} of ${last#*/} tests done"; else echo "starting"; fi
}

# The results of a JUnit file that ctest wrote: "passed failed skipped".  A test
# that ctest did not run counts as failed unless it was skipped on purpose
# (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION), as ctest itself counts it.
junit_counts() {
  awk 'function settle() { if (pending) failed++; pending = 0 }
       /<testcase / {
         settle()
         if ($0 ~ /status="run"/) passed++
         else if ($0 ~ /status="fail"/) failed++
         else if ($0 ~ /status="notrun"/) pending = 1
         else skipped++
         next
       }
       pending && /<skipped message="SKIP_/ { pending = 0; skipped++ }
       END { settle(); printf "%d %d %d\n", passed, failed, skipped }' "$1"
}

# ctest_suite LABEL PRESET [ctest options]: builds the preset and runs its tests.
ctest_suite() {
  local label=$1 preset=$2
  shift 2
  local began=$SECONDS
  if ! build "$label" "$preset"; then
    record "$label" 0 1 "the build failed (log: build/test-logs/$preset-build.log)"
    return
  fi
  local log="$logs/$preset-ctest.log" junit="$logs/$preset-junit.xml"
  rm -f "$junit"
  say "$label" "running the tests"
  start_progress "$label" tests_done "$log"
  ctest --preset "$preset" --output-on-failure --output-junit "$junit" "$@" 2>&1 | tee "$log" | drop_passes
  local status=${PIPESTATUS[0]}
  stop_progress
  local passed=0 failed=0 skipped=0
  if [ -f "$junit" ]; then read -r passed failed skipped < <(junit_counts "$junit"); fi
  # A ctest that failed without a failed test (no tests found, a bad preset...)
  # still fails the suite.
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  local text="$passed passed, $failed failed"
  [ "$skipped" -eq 0 ] || text+=", $skipped skipped"
  [ "$status" -eq 0 ] || [ -f "$junit" ] || text+=" (ctest ended with status $status)"
  record "$label" "$passed" "$failed" "$text ($((SECONDS - began)) s)"
}

# What the fuzzer reported last: executions, coverage and corpus size.
fuzz_progress() {
  local line
  line=$(grep -aE '^#[0-9]+' "$root/build/fuzz/fuzz-run/fuzz.log" 2>/dev/null | tail -n 1)
  if [ -z "$line" ]; then
    echo "replaying the saved inputs"
    return
  fi
  local runs=${line%%[!#0-9]*}
  local cov corp
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")
  corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$line")
  echo "${runs#\#} executions so far${cov:+, coverage $cov}${corp:+, corpus $corp inputs}"
}

fuzz_suite() {
  local seconds=${FUZZ_SECONDS:-60}
  local began=$SECONDS
  # Built here, with the job count of the others and the errors shown on
  # failure; fuzz/run.sh then finds it up to date.
  if ! build fuzzing fuzz; then
    record fuzzing 0 1 "the build failed (log: build/test-logs/fuzz-build.log)"
    return
  fi
  local log="$logs/fuzz.log"
  say fuzzing "replaying fuzz/regressions and fuzz/corpus, then fuzzing for ${seconds} s"
  rm -f "$root/build/fuzz/fuzz-run/fuzz.log"
  start_progress fuzzing fuzz_progress
  local status=0
  bash fuzz/run.sh "$seconds" >"$log" 2>&1 || status=$?
  stop_progress
  if [ "$status" -ne 0 ]; then
    cat "$log"
    record fuzzing 0 1 "failed ($((SECONDS - began)) s; log: build/test-logs/fuzz.log)"
    return
  fi
  local replayed runs
  replayed=$(sed -nE 's/^([0-9]+) inputs replayed.*/\1/p' "$log")
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log")
  local text="passed: ${replayed:-no} saved inputs replayed"
  [ "$seconds" -eq 0 ] || text+=", ${runs:-?} executions in ${seconds} s"
  record fuzzing 1 0 "$text, no fault ($((SECONDS - began)) s)"
}

# "k files checked", from the progress file of scripts/tidy.sh.
tidy_progress() {
  echo "$(cat "$1" 2>/dev/null | wc -l) files checked"
}

# The checks of .clang-tidy over the sources of the native build, which wrote
# the compile commands; findings fail the run.  One case, like the fuzzing run.
tidy_suite() {
  local began=$SECONDS log="$logs/tidy.log" done_list="$logs/tidy-done"
  if [ ! -f "$root/build/linux-asan/compile_commands.json" ]; then
    record tidy 0 1 "not run: the native build wrote no compile commands"
    return
  fi
  say tidy "clang-tidy over the sources of the native build"
  rm -f "$done_list"
  start_progress tidy tidy_progress "$done_list"
  local status=0
  TIDY_PROGRESS=$done_list JOBS=$jobs bash scripts/tidy.sh "$root/build/linux-asan" >"$log" 2>&1 || status=$?
  stop_progress
  if [ "$status" -ne 0 ]; then
    cat "$log"
    record tidy 0 1 "failed ($((SECONDS - began)) s; log: build/test-logs/tidy.log)"
    return
  fi
  record tidy 1 0 "passed: $(tail -n 1 "$log" | sed 's/^tidy: //') ($((SECONDS - began)) s)"
}

# The sources against .clang-format (scripts/format.sh --check), one case;
# FORMAT_CHECK=0 leaves it out.
format_suite() {
  local log="$logs/format.log" began=$SECONDS
  say format "the sources against .clang-format"
  if bash scripts/format.sh --check >"$log" 2>&1; then
    record format 1 0 "passed: $(tail -n 1 "$log" | sed 's/^format: //') ($((SECONDS - began)) s)"
    return
  fi
  cat "$log"
  record format 0 1 "failed: $(tail -n 1 "$log" | sed 's/^format: //'); bash scripts/format.sh rewrites them"
}

# free_mib FOLDER: the MB free on FOLDER's file system, for this user.
free_mib() { df -Pk "$1" 2>/dev/null | awk 'NR == 2 { print int($4 / 1024) }'; }

# The Windows suite's wine prefix takes about 700 MB of disk when wine makes it.
# Where the disk of build/ has too little room left by then, this run makes the
# prefix in the memory file system instead and removes it at the end.
memory_prefix=
place_wine_prefix() {
  local prefix="$root/build/windows/wineprefix" free memory
  # A link left by a run that was killed points at nothing once memory is cleared.
  if [ -L "$prefix" ] && [ ! -e "$prefix" ]; then rm -f "$prefix"; fi
  [ -e "$prefix" ] && return
  free=$(free_mib "$root/build")
  memory=$(free_mib /dev/shm)
  [ -n "$free" ] && [ "$free" -lt 1024 ] && [ -n "$memory" ] && [ "$memory" -gt 2048 ] || return
  memory_prefix=$(mktemp -d /dev/shm/tarvers-wineprefix.XXXXXX) || return
  mkdir -p "$root/build/windows"
  ln -s "$memory_prefix" "$prefix"
  say Windows "only $free MB free on the disk of build/: the wine prefix is made in memory for this run"
}
remove_memory_prefix() {
  [ -n "$memory_prefix" ] || return
  rm -rf "$memory_prefix" "$root/build/windows/wineprefix"
  memory_prefix=
}

trap remove_memory_prefix EXIT
# A whole run writes about 1.6 GB under build/, the wine prefix included: a
# disk with less room fails builds or tests, so the run says so first.
free=$(free_mib "$root/build")
if [ -n "$free" ] && [ "$free" -lt 2048 ]; then
  say test "only $free MB free on the disk of build/; a whole run writes about 1.6 GB there"
fi
ctest_suite native linux-asan -j "$jobs"
if [ -f scripts/tidy.sh ]; then tidy_suite; fi
if [ "${FORMAT_CHECK:-1}" != 0 ] && [ -f scripts/format.sh ]; then format_suite; fi
place_wine_prefix
ctest_suite Windows windows
remove_memory_prefix
if [ -f fuzz/run.sh ]; then fuzz_suite; fi

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
