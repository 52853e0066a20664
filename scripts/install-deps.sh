#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine.
set -euo pipefail
pkgs=(cmake g++ make libgtest-dev libgmock-dev googletest libbenchmark-dev
      nlohmann-json3-dev libglm-dev g++-mingw-w64-x86-64-posix wine64 xvfb python3)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
