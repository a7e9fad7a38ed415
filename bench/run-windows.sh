#!/usr/bin/env bash
# Builds the windows preset and times the opens of the real Tarvers.dll under
# wine: its opens of the benchmark circuits in formats 7 to 2 against their
# floors in the same program (the same file read in 1 MiB blocks and the host
# messages that the open sends), then its two saves against the durable write
# of their bytes (written, flushed, put in the target's place by the system's
# replace).  Arguments go to the program:
#
#   bench/run-windows.sh [--components N] [--runs N]
#
# Environment: TARVERS_WINDOWS_BUILD, the build folder (default build/windows).
# wine takes the ANSI code page from the locale: LC_ALL=ru_RU.UTF-8 gives 1251,
# LC_ALL=ja_JP.UTF-8 gives 932.  Under wine the times only indicate; compare the
# ratios.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVERS_WINDOWS_BUILD:-$root/build/windows}"

cmake --preset windows -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target tarvers_win_timing -j "$(nproc)" >/dev/null
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then wine wineboot --init >/dev/null 2>&1; fi
cd "$build/tests/windows"
exec wine ./tarvers_win_timing.exe "$@"
