#!/usr/bin/env bash
# Builds the sample generator and writes the sample circuits of samples/ again,
# from the project's file builders.  BUILD_DIR picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
bash scripts/setup.sh
build=${BUILD_DIR:-build/linux-release}
mkdir -p "$build"
run_quietly "$build/make-samples-configure.log" cmake --preset linux-release -B "$build"
run_quietly "$build/make-samples-build.log" cmake --build "$build" --target tarvers-make-samples
"$build/tools/tarvers/make-samples/tarvers-make-samples" samples
