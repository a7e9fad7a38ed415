#!/usr/bin/env bash
# Stands in for fuzz/run.sh: prints what it prints and writes the fuzzer's log
# where it does.  $FIXTURE_FAIL with "fuzz-run" makes it find a fault.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/fuzz/fuzz-run"
echo "== replaying fuzz/regressions and fuzz/corpus"
echo "3 inputs replayed without a fault"
echo "== fuzzing fuzz_open for ${1}s (1 process(es))"
mkdir -p "$work"
printf '#4096\tpulse  cov: 17 ft: 20 corp: 9/120b lim: 4 exec/s: 2048 rss: 30Mb\n' >"$work/fuzz.log"
# Long enough for a progress line of test.sh.
sleep 3
if [[ "${FIXTURE_FAIL:-}" == *fuzz-run* ]]; then
  echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1"
  echo "fuzz/run.sh: fuzzing found a fault; inputs in $work/artifacts/:" >&2
  exit 1
fi
echo "stat::number_of_executed_units: 5000"
echo "Done 5000 runs in 3 second(s)"
