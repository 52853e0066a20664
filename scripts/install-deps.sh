#!/usr/bin/env bash
# Usage: scripts/install-deps.sh [-h | --help] [TARGET...]
# Installs with apt-get (as root, or through sudo) what the build, the tests,
# the demo and the benchmark use on a Debian machine and is not installed
# yet, then checks that every command and file the scripts need is there.
#   scripts/install-deps.sh              everything (format linux asan win)
#   scripts/install-deps.sh linux        only what the native build needs
#   -h, --help                           this text; nothing is installed
# The needs and their packages: scripts/tools.sh.
case ${1:-} in -h | --help) . "$(dirname "$0")/tools.sh"; tavo_help "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/tools.sh"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(format linux asan win)

# Every package a target may take, written out for readers and for checks
# that look for the install list here; it must match the table in tools.sh.
pkgs=(binutils-mingw-w64-x86-64 clang-format cmake g++ g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
      googletest libglm-dev make mingw-w64-x86-64-dev nlohmann-json3-dev python3 util-linux wine xauth
      xvfb)
if [ "$(printf '%s\n' "${pkgs[@]}")" != "$(tavo_packages format linux asan win)" ]; then
  echo "install-deps.sh: its package list and the table in scripts/tools.sh differ" >&2
  exit 2
fi

wanted=($(tavo_packages "${targets[@]}"))
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "install-deps.sh: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
tavo_check "${targets[@]}"
