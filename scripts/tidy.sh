#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the project's own sources
# in a build's compile_commands.json (the native build by default), several
# files at once, and prints each finding once.  Exits with 1 when there is any.
#
#   scripts/tidy.sh [BUILD_FOLDER]
#
# Environment: JOBS, the clang-tidy processes at once (default: the processors);
# CLANG_TIDY, the program (default clang-tidy-14, the version that setup.sh
# installs); TIDY_PROGRESS, a file that gets a line as each source is done.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/linux-asan}" 2>/dev/null && pwd)" || {
  echo "tidy: no build folder ${1:-build/linux-asan}: configure the native build first" >&2
  exit 1
}
commands="$build/compile_commands.json"
if [ ! -f "$commands" ]; then
  echo "tidy: $commands is missing: configure the build first" >&2
  exit 1
fi
export TIDY_BIN=${CLANG_TIDY:-clang-tidy-14} TIDY_BUILD=$build TIDY_ROOT=$root
export TIDY_PROGRESS=${TIDY_PROGRESS:-/dev/null}
TIDY_OUT=$(mktemp -d)
export TIDY_OUT
trap 'rm -rf "$TIDY_OUT"' EXIT

# The files under the source folder, less those that a build writes and the
# probes of tests/compile, some of which must not compile.
mapfile -t files < <(sed -nE 's/^ *"file": "(.*)",?$/\1/p' "$commands" | sort -u |
  grep -F "$root/" | grep -vF -e "$build/" -e "$root/build/" -e "$root/tests/compile/")
if [ "${#files[@]}" -eq 0 ]; then
  echo "tidy: $commands names no source of the project" >&2
  exit 1
fi

# One clang-tidy a file, its findings in a file of their own so that parallel
# runs do not mix their lines.  Headers count where the project's own are, also
# through the build's layer folders.  clang's own warnings are left out (-w):
# the project's compilers are g++ and mingw g++, whose warnings the builds of
# the test run already treat as errors; a file that clang cannot compile still
# fails.
check_one() {
  local out
  out="$TIDY_OUT/$(printf '%s' "$1" | md5sum | cut -c1-16).txt"
  "$TIDY_BIN" -p "$TIDY_BUILD" --quiet --header-filter="^$TIDY_ROOT/" --extra-arg=-w \
    "$1" >"$out" 2>"${out%.txt}.err"
  local status=$?
  # A failure without a finding (a file that does not compile for clang) shows its errors.
  if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then cat "${out%.txt}.err" >"$out"; fi
  echo "$1" >>"$TIDY_PROGRESS"
  return "$status"
}
export -f check_one
printf '%s\n' "${files[@]}" | xargs -P "${JOBS:-$(nproc)}" -I{} bash -c 'check_one "$1"' _ {}
status=$?

# A header's finding comes once for every file that includes it: each finding,
# with its code excerpt, is printed once.
findings=$(cat "$TIDY_OUT"/*.txt 2>/dev/null |
  awk '/^[^ ].*:[0-9]+:[0-9]+: (warning|error): / { seen_before = ($0 in seen); seen[$0] = 1; started = 1 }
       started && !seen_before { print }' | sed "s|$root/||")
count=$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' <<<"$findings")
if [ "$status" -ne 0 ] || [ "$count" -ne 0 ]; then
  [ -z "$findings" ] || printf '%s\n' "$findings"
  echo "tidy: $count findings in ${#files[@]} files"
  exit 1
fi
echo "tidy: ${#files[@]} files, no finding"
