#!/usr/bin/env bash
# Builds the windows preset and times the opens of the real Tarvers.dll under
# wine: its opens of the benchmark circuits in formats 7 to 2 against their
# floors in the same program (the same file read in 1 MiB blocks and the host
# messages that the open sends), then its two saves against the durable write
# of their bytes (written, flushed, put in the target's place by the system's
# replace).  Arguments go to the program:
#
#   bench/run-windows.sh [--components N] [--runs N] [--only openN (N = 2 to 7)|saves]
#
# Environment: TARVERS_WINDOWS_BUILD, the build folder (default build/windows);
# JOBS, the parallel jobs of the build (default: the processors).
# wine takes the ANSI code page from the locale: LC_ALL=ru_RU.UTF-8 gives 1251,
# LC_ALL=ja_JP.UTF-8 gives 932.  Under wine the times only indicate; compare the
# ratios.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVERS_WINDOWS_BUILD:-$root/build/windows}"

. "$root/scripts/lib.sh"
mkdir -p "$build"
log="$build/timing-build.log"
# The build's progress goes to standard error, the figures to standard output.
run_with_progress bench/run-windows.sh: "$log" cmake --preset windows -S "$root" -B "$build" >&2
run_with_progress bench/run-windows.sh: "$log" cmake --build "$build" --target tarvers_win_timing \
  -j "$(build_jobs)" >&2
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then wine wineboot --init >/dev/null 2>&1; fi
cd "$build/tests/windows"
exec wine ./tarvers_win_timing.exe "$@"
