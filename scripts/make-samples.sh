#!/usr/bin/env bash
# Builds the sample generator and the tool, writes the sample circuits of
# samples/ again from the project's file builders, and each one's picture beside
# it (NAME.svg and NAME.png).  BUILD_DIR picks another build folder; JOBS, the
# parallel jobs of the build (default: the processors); PROGRESS_SECONDS, the
# time between its progress lines (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
bash scripts/setup.sh
build=${BUILD_DIR:-build/linux-release}
mkdir -p "$build"
run_with_progress make-samples: "$build/make-samples-configure.log" cmake --preset linux-release -B "$build"
run_with_progress make-samples: "$build/make-samples-build.log" cmake --build "$build" \
  --target tarvers-make-samples tarvers_cli -j "$(build_jobs)"
"$build/tools/tarvers/make-samples/tarvers-make-samples" samples
# The pictures come out the same wherever they are made: no settings file, the
# C locale's decimal point, code page 1252, the plug-in built with the tool.
for circuit in samples/*.cir; do
  for picture in "${circuit%.cir}.svg" "${circuit%.cir}.png"; do
    env -u TARVERS_LIBRARY TARVERS_SETTINGS="$build/no-settings.ini" LC_ALL=C TARVERS_ANSI_CODEPAGE=1252 \
      "$build/tools/tarvers/tarvers" render "$circuit" -o "$picture"
  done
done
