#!/usr/bin/env bash
# Formats the project's C and C++ sources with its .clang-format, by the pinned
# clang-format (version 14, installed by setup.sh).
#
#   scripts/format.sh           rewrites every file that differs from its format
#   scripts/format.sh --check   only lists those files; exits with 1 when there is one
#
# The files are those that git tracks (*.c, *.cpp, *.h), from the root of
# the clone.  Environment: CLANG_FORMAT, the program (default clang-format-14).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
format=${CLANG_FORMAT:-clang-format-14}
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
differ=()
for f in "${files[@]}"; do
  if ! "$format" --style=file "$f" | cmp -s - "$f"; then differ+=("$f"); fi
done
if [ "$check" -eq 1 ]; then
  [ "${#differ[@]}" -eq 0 ] || printf '%s\n' "${differ[@]}"
  echo "format: ${#differ[@]} of ${#files[@]} files differ from .clang-format" >&2
  [ "${#differ[@]}" -eq 0 ]
  exit
fi
[ "${#differ[@]}" -eq 0 ] || "$format" --style=file -i "${differ[@]}"
echo "format: ${#differ[@]} of ${#files[@]} files rewritten" >&2
