#!/usr/bin/env bash
# Builds the plug-in and the reference host, then runs the host.  Without
# arguments it shows what the plug-in says of itself and opens every sample.
# With arguments it runs the host with them in the caller's folder, so that the
# paths they name are the caller's:
#
#   bash path/to/scripts/tarvers.sh show my-circuit.cir
#
# The build says on standard error how far it has come every 10 s while it
# runs, and nothing else unless it fails; then it prints the compiler's errors.
#
# Environment: JOBS, the parallel jobs of the build (default: the processors);
# PROGRESS_SECONDS, the time between progress lines (default 10).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib.sh"
bash "$root/scripts/setup.sh"

build="$root/build/linux-release"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
run_with_progress tarvers.sh: "$log" cmake --preset linux-release -S "$root" -B "$build" >&2 || exit 1
run_with_progress tarvers.sh: "$log" cmake --build "$build" --target tarvers_cli tarvers -j "$(build_jobs)" >&2 ||
  exit 1
rm -f "$log"
tool="$build/tools/tarvers/tarvers"

if [ $# -gt 0 ]; then
  exec "$tool" "$@"
fi
# The samples are named from the clone's root in what the host prints.
cd "$root"
"$tool" about
for f in samples/*.cir; do
  echo
  echo "== $f"
  "$tool" show "$f"
done
