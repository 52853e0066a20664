# What each target of the scripts needs, and the Debian package that gives
# it, and the helpers the scripts share: their --help and their parallelism.
# Sourced by install-deps.sh, test.sh, demo.sh, bench.sh and check-format.sh;
# not run by itself.
#
# One line per need: target, then a command that must be on PATH or a file
# that must exist, then the package. The targets: linux (the native build,
# its tests, the demo and the benchmark), asan (the sanitizer build: the same
# as linux, the runtimes come with g++), win (the mingw-w64 cross build and
# its tests under wine, the real-window ones under Xvfb), format (the layout
# check of the C++ sources that the tests run first).
tavo_needs='
linux cmake                                  cmake
linux ctest                                  cmake
linux g++                                    g++
linux make                                   make
linux python3                                python3
linux /usr/include/nlohmann/json.hpp         nlohmann-json3-dev
linux /usr/include/glm/glm.hpp               libglm-dev
linux /usr/src/googletest/CMakeLists.txt     googletest
win   x86_64-w64-mingw32-gcc-posix           gcc-mingw-w64-x86-64-posix
win   x86_64-w64-mingw32-g++-posix           g++-mingw-w64-x86-64-posix
win   x86_64-w64-mingw32-windres             binutils-mingw-w64-x86-64
win   /usr/x86_64-w64-mingw32/lib/libwinmm.a  mingw-w64-x86-64-dev
win   wine                                   wine
win   wineserver                             wine
win   wineboot                               wine
win   setarch                                util-linux
win   xvfb-run                               xvfb
win   xauth                                  xauth
format clang-format                          clang-format
'

# tavo_targets_expand TARGET...: the targets whose needs TARGET takes (asan
# and win build with the native tools too: CMake and the test runner).
tavo_targets_expand() {
  local t
  for t in "$@"; do
    case $t in
      linux) echo linux ;;
      asan) echo linux ;;
      win) echo linux; echo win ;;
      format) echo format ;;
      *) echo "unknown target $t" >&2; return 2 ;;
    esac
  done | sort -u
}

# tavo_packages TARGET...: the packages those targets need, once each.
tavo_packages() {
  local targets
  targets=$(tavo_targets_expand "$@") || return 2
  printf '%s\n' "$tavo_needs" | while read -r target what pkg; do
    [ -n "$target" ] || continue
    printf '%s\n' "$targets" | grep -qx "$target" && echo "$pkg"
  done | sort -u
}

# tavo_check TARGET...: prints one line naming every missing command or file
# with its package, and fails, when something those targets need is absent.
tavo_check() {
  local targets missing=""
  targets=$(tavo_targets_expand "$@") || return 2
  while read -r target what pkg; do
    [ -n "$target" ] || continue
    printf '%s\n' "$targets" | grep -qx "$target" || continue
    case $what in
      /*) [ -e "$what" ] && continue ;;
      *) command -v "$what" >/dev/null 2>&1 && continue ;;
    esac
    missing="$missing $what (package $pkg),"
  done <<<"$tavo_needs"
  if [ -n "$missing" ]; then
    echo "missing for $*:${missing%,}; run scripts/install-deps.sh $*" >&2
    return 1
  fi
}

# tavo_help SCRIPT: prints the comment at the head of SCRIPT (what it does,
# its options and variables), without the comment marks.
tavo_help() {
  sed -n '1{/^#!/d;};/^[^#]/q;s/^# \{0,1\}//;p' "$1"
}

# tavo_jobs DEFAULT: how many jobs a build or a test run may take at once:
# TAVO_JOBS when it is set, else DEFAULT. A TAVO_JOBS that is not a whole
# number from 1 up stops the script with one line.
tavo_jobs() {
  local jobs=${TAVO_JOBS:-$1}
  case $jobs in
    '' | *[!0-9]* | 0*)
      echo "TAVO_JOBS must be a whole number from 1 up, not \"$TAVO_JOBS\"" >&2
      return 2 ;;
  esac
  echo "$jobs"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  tavo_help "$0"
  case ${1:-} in
    -h | --help) exit 0 ;;
    *) exit 2 ;;
  esac
fi
