#!/usr/bin/env bash
# installed_plugin.sh TOOL PLUGIN LIBDIR: installs the tool and the plug-in into
# a scratch prefix (bin/ and LIBDIR/) and runs tarvers --version from there.
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
mkdir -p "$prefix/bin" "$prefix/$3"
cp "$1" "$prefix/bin/tarvers"
cp "$2" "$prefix/$3/"
"$prefix/bin/tarvers" --version
