#!/usr/bin/env bash
# Installs what building and testing need, with apt-get, when it is absent.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-dev googletest libgtest-dev libbenchmark-dev libpugixml-dev
          librsvg2-dev pkg-config nlohmann-json3-dev libcli11-dev g++-mingw-w64-x86-64-posix wine64 chromium parallel
          groff-base man-db zsh)
# The static checks and the format of the sources: pinned to version 14, whose
# findings and layout .clang-tidy and .clang-format are written for.
packages+=(clang-tidy-14 clang-format-14)
# Node.js runs the check of the format descriptions; a node from elsewhere is kept.
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
