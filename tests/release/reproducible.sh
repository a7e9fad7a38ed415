#!/usr/bin/env bash
# Builds the plug-in library twice, from two copies of the sources in folders of
# different names and lengths (the build folder inside the sources in one, beside
# them in the other), and compares the two libraries byte for byte.
#
#   reproducible.sh SOURCE LIBRARY [CMAKE_ARGUMENT...]
#
# LIBRARY is the library's file name in the build folder (libtarvers.so,
# Tarvers.dll); the arguments configure both builds.  Environment: JOBS, the
# parallel jobs of each build (default 2).
set -euo pipefail
source=$1
library=$2
shift 2
jobs=${JOBS:-2}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvers-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# build_copy SOURCES BUILD CMAKE_ARGUMENT...: copies the sources to SOURCES and
# builds the library in BUILD; the output goes to BUILD.log.
build_copy() {
  local copy=$1 build=$2
  shift 2
  mkdir -p "$copy"
  tar -C "$source" --exclude=./build --exclude=./.git --exclude=node_modules -cf - . | tar -C "$copy" -xf -
  {
    cmake -S "$copy" -B "$build" -G Ninja -DTARVERS_BUILD_TESTS=OFF -DTARVERS_BUILD_TOOLS=OFF "$@" &&
      cmake --build "$build" --target tarvers -j "$jobs"
  } >"$build.log" 2>&1
}

first=$scratch/a/tarvers
second=$scratch/second-checkout/sources
build_copy "$first" "$first/build" "$@" &
one=$!
build_copy "$second" "$scratch/second-checkout/out" "$@" &
two=$!
failed=0
wait "$one" || { cat "$first/build.log"; failed=1; }
wait "$two" || { cat "$scratch/second-checkout/out.log"; failed=1; }
[ "$failed" -eq 0 ] || exit 1

a=$first/build/$library
b=$scratch/second-checkout/out/$library
# The two builds ran at the same time: the second library is linked again a
# second later, so that a link time stamp written into it would differ.
sleep 1
rm -f "$b"
cmake --build "$scratch/second-checkout/out" --target tarvers >>"$scratch/second-checkout/out.log" 2>&1 ||
  { cat "$scratch/second-checkout/out.log"; exit 1; }
if cmp -s "$a" "$b"; then
  echo "$library: two builds in different folders are identical ($(wc -c <"$a") bytes)"
  exit 0
fi
echo "$library: two builds in different folders differ in $(cmp -l "$a" "$b" | wc -l) bytes; the first ones (offset, octal bytes):"
cmp -l "$a" "$b" | head -n 20
# Which of the folders' names went into the library.
for name in "$first" "$scratch/second-checkout"; do
  if grep -q -a -F "$name" "$a" "$b"; then echo "the path $name is written into the library"; fi
done
exit 1
