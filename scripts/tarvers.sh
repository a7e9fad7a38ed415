#!/usr/bin/env bash
# Builds the plug-in and the reference host, then runs the host.  Without
# arguments it shows what the plug-in says of itself and opens every sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target tarvers_cli tarvers >/dev/null
tool=build/linux-release/tools/tarvers/tarvers
if [ $# -gt 0 ]; then
  exec "$tool" "$@"
fi
"$tool" about
for f in samples/*.cir; do
  echo
  echo "== $f"
  "$tool" show "$f"
done
