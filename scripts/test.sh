#!/usr/bin/env bash
# Usage: scripts/test.sh [-h | --help]
# One command on a fresh machine: installs what the targets need with
# apt-get (scripts/install-deps.sh), checks the layout of the C++ sources,
# configures and builds the Linux and the Windows targets (build/linux,
# build/asan, build/win) and runs every test suite; the Windows suite runs
# under wine. Fails when a check or a test fails.
#   TAVO_TARGETS="linux win"   only these targets (of format, linux, asan, win)
#   TAVO_SKIP_INSTALL=1        do not call apt-get
#   TAVO_JOBS=N                jobs of a build and of a suite (default: the
#                              processors for a build, 8 for a suite)
#   -h, --help                 this text; nothing is installed or built
case ${1:-} in -h | --help) . "$(dirname "$0")/tools.sh"; tavo_help "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/tools.sh
targets=${TAVO_TARGETS:-"format linux asan win"}
# shellcheck disable=SC2086
tavo_targets_expand $targets >/dev/null || exit 2
# shellcheck disable=SC2086
[ "${TAVO_SKIP_INSTALL:-0}" = 1 ] || scripts/install-deps.sh $targets

jobs=$(tavo_jobs "$(nproc)") || exit 2
test_jobs=$(tavo_jobs 8) || exit 2
status=0

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_ctest() { # dir, label
  local dir=$1 label=$2
  echo "=== $label tests"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 300; then
    echo "=== $label tests FAILED"
    status=1
  fi
}

for t in $targets; do
  # A target whose tools are missing stops the run here, before its build
  # and its hundreds of cases could fail one by one.
  tavo_check "$t" || exit 1
  case $t in
    format)
      echo "=== source layout"
      scripts/check-format.sh || status=1 ;;
    linux)
      build build/linux
      run_ctest build/linux linux ;;
    asan)
      build build/asan -DTAVO_SANITIZE=ON
      ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan "linux asan+ubsan" ;;
    win)
      build build/win -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
      export WINEPREFIX="$root/build/win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      # Keep one wine server up for the whole suite, and let wineboot start
      # wine's own services now: started later by a test, they would inherit
      # ctest's output pipe and hold that test open until its time-out.
      # The server must be made persistent before anything else starts one:
      # a server that a wine program started ends as soon as no test runs
      # (as while a serial test waits for the others), and every test after
      # that starts a server and the services of its own, one at a time.
      mkdir -p "$WINEPREFIX"
      wineserver -k >/dev/null 2>&1 || true
      wineserver -p || echo "test.sh: no persistent wine server; the wine suite will run slowly" >&2
      wineboot -i </dev/null >/dev/null 2>&1 || true
      wineboot </dev/null >/dev/null 2>&1 || true
      wine cmd /c exit </dev/null >/dev/null 2>&1 || true
      run_ctest build/win "windows (wine)"
      wineserver -k || true ;;
  esac
done
exit $status
