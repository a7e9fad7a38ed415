#!/usr/bin/env bash
# Builds the sample generator and writes the sample circuits of samples/ again,
# from the project's file builders.  BUILD_DIR picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build/linux-release}
cmake --preset linux-release -B "$build" >/dev/null
cmake --build "$build" --target tarvers-make-samples >/dev/null
"$build/tools/tarvers/make-samples/tarvers-make-samples" samples
