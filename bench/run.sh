#!/usr/bin/env bash
# Builds the linux-release preset and runs the benchmark program, which prints
# its figures and ratios.  Arguments go to the program:
#
#   bench/run.sh [--quick] [--dir <folder>] [--only open7|open4|open4-texts|save|selection|heap] [--runs N]
#
# Environment: TARVERS_BENCH_BUILD, the build folder (default build/linux-release).
# The benchmark files go to a new folder in TMPDIR unless --dir names one; the
# save figures mean most on the disk that circuits are kept on.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVERS_BENCH_BUILD:-$root/build/linux-release}"

cmake --preset linux-release -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target tarvers_bench -j "$(nproc)" >/dev/null
exec "$build/bench/tarvers_bench" "$@"
