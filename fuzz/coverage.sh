#!/usr/bin/env bash
# Line coverage of the readers (src/formats/, src/open/) that a corpus reaches:
# builds the fuzz target with clang's source-based coverage (preset fuzz-coverage),
# replays every input of the given folders once through the same harness and
# prints llvm-cov's report per file.
#
#   fuzz/coverage.sh [folder...]   default: fuzz/corpus and fuzz/regressions
#
# Environment: TARVERS_COVERAGE_BUILD, the build folder (default build/fuzz-coverage);
# LLVM_SUFFIX, the suffix of llvm-profdata and llvm-cov (default -14); JOBS, the
# parallel jobs of the build (default: the processors).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVERS_COVERAGE_BUILD:-$root/build/fuzz-coverage}"
suffix="${LLVM_SUFFIX--14}"

. "$root/scripts/lib.sh"
mkdir -p "$build"
log="$build/coverage-build.log"
run_with_progress fuzz/coverage.sh: "$log" cmake --preset fuzz-coverage -S "$root" -B "$build" >&2
run_with_progress fuzz/coverage.sh: "$log" cmake --build "$build" --target fuzz_open -j "$(build_jobs)" >&2

folders=("$@")
[ "${#folders[@]}" -gt 0 ] || folders=("$root/fuzz/corpus" "$root/fuzz/regressions")
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
export LLVM_PROFILE_FILE="$scratch/replay-%p.profraw"

inputs=0
for f in "${folders[@]}"; do inputs=$((inputs + $(find "$f" -type f ! -name README | wc -l))); done
mkdir "$scratch/inputs"
for f in "${folders[@]}"; do find "$f" -type f ! -name README -exec cp -t "$scratch/inputs" {} +; done
if ! "$build/fuzz/fuzz_open" -runs=0 -max_len=262144 "$scratch/inputs" >"$build/replay.log" 2>&1; then
  tail -n 20 "$build/replay.log"
  echo "fuzz/coverage.sh: an input fails (log: $build/replay.log)" >&2
  exit 1
fi
"llvm-profdata$suffix" merge -sparse "$scratch"/replay-*.profraw -o "$build/replay.profdata"
echo "line coverage of the readers over $inputs inputs (report: $build/coverage.txt):"
"llvm-cov$suffix" report "$build/fuzz/fuzz_open" -instr-profile="$build/replay.profdata" \
  "$root/src/formats" "$root/src/open" | sed "s|$root/||" >"$build/coverage.txt"
# File, lines, lines missed, line coverage (columns 8 to 10 of llvm-cov's report).
awk '/^(formats|open)\// || /^TOTAL/ { printf "  %-28s %5s lines %4s missed %8s\n", $1, $8, $9, $10 }' "$build/coverage.txt"
