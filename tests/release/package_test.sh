#!/usr/bin/env bash
# Installs a build into a new prefix and checks what the prefix holds; runs the
# installed reference host, which must find the installed plug-in; then builds
# a component module and a host against the installed package with
# find_package, with the build's compilers and flags, and runs the host, which
# saves and opens a circuit of the module's components through the plug-in.
#
#   package_test.sh BUILD SOURCE VERSION LIBDIR PLATFORM TOOL RUNNER [CMAKE_ARGUMENT...]
#
# PLATFORM is linux or windows; TOOL is 1 when the build holds the reference
# host; RUNNER runs the host program (wine for Windows programs), - for none.
# The CMake arguments configure the module's project.
set -euo pipefail
build=$1 source=$2 version=$3 libdir=$4 platform=$5 tool=$6 runner=$7
shift 7
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvers-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

# run LOG COMMAND...: the command's output only when it fails.
run() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; echo "failed: $*"; exit 1; }
}

run "$scratch/install.log" cmake --install "$build" --prefix "$prefix"
expected=(include/tarvers/layout.h include/tarvers/host.h include/tarvers/exports.h include/tarvers/version.h
          "$libdir/Tarvers.def" "$libdir/cmake/tarvers/tarversConfig.cmake"
          "$libdir/cmake/tarvers/tarversConfigVersion.cmake")
if [ "$platform" = windows ]; then
  expected+=(bin/Tarvers.dll "$libdir/libTarvers.dll.a")
else
  expected+=("$libdir/libtarvers.so" include/tarvers/posix_binding.h)
fi
if [ "$tool" = 1 ]; then
  expected+=(bin/tarvers share/man/man1/tarvers.1 share/bash-completion/completions/tarvers
             share/zsh/site-functions/_tarvers)
fi
missing=0
for f in "${expected[@]}"; do
  [ -e "$prefix/$f" ] || { echo "the install has no $f"; missing=1; }
done
[ "$missing" -eq 0 ] || { (cd "$prefix" && find . -type f | sort); exit 1; }

export TARVERS_SETTINGS=$scratch/no-settings.ini TARVERS_DIAGNOSTICS=1
if [ "$tool" = 1 ]; then
  # With no library named, the installed host takes the plug-in installed beside it.
  env -u TARVERS_LIBRARY "$prefix/bin/tarvers" about >"$scratch/about.txt" 2>&1 || true
  grep -q "V$version" "$scratch/about.txt" || {
    cat "$scratch/about.txt"
    echo "the installed tarvers does not show the installed plug-in's version V$version"
    exit 1
  }
fi

run "$scratch/configure.log" cmake -S "$source/tests/release/package" -B "$scratch/user" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DTARVERS_EXPECTED_VERSION="$version" "$@"
run "$scratch/build.log" cmake --build "$scratch/user"
module=$(find "$scratch/user" -maxdepth 1 -name 'demo_module.*' | head -n 1)
host=$(find "$scratch/user" -maxdepth 1 -name 'module_host*' -type f | head -n 1)
mkdir "$scratch/circuits"
cd "$scratch/circuits"
if [ "$runner" = - ]; then "$host" "$module" demo.cir; else "$runner" "$host" "$module" demo.cir; fi
