#!/usr/bin/env bash
# Builds everything and runs every suite: the native tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the Windows suite on the real DLL under wine,
# and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== native build and tests (sanitizers)"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$jobs"
ctest --preset linux-asan -j "$jobs"

echo "== Windows build and tests (wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows

if [ -x fuzz/run.sh ] || [ -f fuzz/run.sh ]; then
  echo "== fuzzing"
  bash fuzz/run.sh "${FUZZ_SECONDS:-60}"
fi
