#!/usr/bin/env bash
# Builds the linux-release preset and runs the benchmark programs, which print
# their figures and ratios: tarvers_bench (opens, saves, the selection save, heap
# use), tarvers_micro_bench (the inner steps under Google Benchmark: counted texts,
# number texts, a record's carry-over) and tarvers_upgrade_bench (tarvers upgrade
# on a memory file system against its floors, at 1,000 to 100,000 files, and on
# disk).  Arguments go to the programs:
#
#   bench/run.sh [--quick] [--dir <folder>] [--only openN|openN-texts (N = 3 to 7)|save|selection|heap|open2|micro|upgrade]
#                [--runs N] [--files N] [--scale N,N,...]
#
# --files and --scale are the upgrade benchmark's own.  Environment: TARVERS_BENCH_BUILD, the build folder (default
# build/linux-release); JOBS, the parallel jobs of the build (default: the processors).  The benchmark files go to a new folder in TMPDIR unless
# --dir names one; the save figures mean most on the disk that circuits are kept on.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVERS_BENCH_BUILD:-$root/build/linux-release}"

. "$root/scripts/lib.sh"
mkdir -p "$build"
log="$build/bench-build.log"
# The build's progress goes to standard error, the figures to standard output.
run_with_progress bench/run.sh: "$log" cmake --preset linux-release -S "$root" -B "$build" >&2
run_with_progress bench/run.sh: "$log" cmake --build "$build" --target tarvers_bench tarvers_micro_bench \
  tarvers_upgrade_bench -j "$(build_jobs)" >&2

only=
plain=()
upgrade=()
micro=()
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only=${2:-}; plain+=("$1" "${2:-}"); shift 2 ;;
    --files|--scale) upgrade+=("$1" "${2:-}"); shift 2 ;;
    --dir|--runs) plain+=("$1" "${2:-}"); upgrade+=("$1" "${2:-}"); shift 2 ;;
    --quick) plain+=("$1"); upgrade+=("$1"); micro+=(--benchmark_repetitions=1 --benchmark_min_time=0.05); shift ;;
    *) plain+=("$1"); upgrade+=("$1"); shift ;;
  esac
done
if [ "$only" != upgrade ] && [ "$only" != micro ]; then "$build/bench/tarvers_bench" "${plain[@]}"; fi
if [ -z "$only" ] || [ "$only" = micro ]; then "$build/bench/tarvers_micro_bench" "${micro[@]}"; fi
if [ -z "$only" ] || [ "$only" = upgrade ]; then exec "$build/bench/tarvers_upgrade_bench" "${upgrade[@]}"; fi
