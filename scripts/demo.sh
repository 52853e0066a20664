#!/usr/bin/env bash
# Usage: scripts/demo.sh [drone | -h | --help]
# The main job: a simulation run in a fresh simulation directory.
#
#   scripts/demo.sh          the plant torvik (with the master inside) and the
#                            controller partaker exchange records
#   scripts/demo.sh drone    the drone simulator stand-in and the reader
#                            copterscope, which prints the drone's pose
#   -h, --help               this text; nothing is installed or built
#
# On a fresh machine this is the only command needed: it installs what the
# native build needs through scripts/install-deps.sh linux, builds what it
# runs in build/linux (configuring it when it is new), makes a simulation
# directory with its tavoland_bin/config_api/cpp_core_config.json, starts
# both programs, starts the simulation with `tavo-cmd start`, lets it run
# while it shows the programs' lines, then `tavo-cmd stop` and
# `tavo-cmd reset`, and waits for both programs to end. It fails when either
# ends in an error.
#   TAVO_DEMO_SECONDS=N   how long the simulation runs (default 5)
#   TAVO_DEMO_KEEP=1      keep the simulation directory (its segment files and
#                         the programs' full output)
#   TAVO_DEMO_BUILD=dir   another build directory (default build/linux)
#   TAVO_SKIP_INSTALL=1   do not call apt-get
#   TAVO_JOBS=N           jobs of the build (default: the processors)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-samples}
seconds=${TAVO_DEMO_SECONDS:-5}
case $mode in
  samples | drone) ;;
  -h | --help)
    . "$root/scripts/tools.sh"
    tavo_help "$0"
    exit 0 ;;
  *)
    echo "usage: scripts/demo.sh [drone]" >&2
    exit 2 ;;
esac

. "$root/scripts/tools.sh"
jobs=$(tavo_jobs "$(nproc)") || exit 2
if [ "${TAVO_SKIP_INSTALL:-0}" = 1 ]; then
  tavo_check linux
else
  "$root/scripts/install-deps.sh" linux
fi

build=${TAVO_DEMO_BUILD:-$root/build/linux}
bin=$build/bin
targets="torvik partaker copterscope tavo-skyrig-rsim tavo-cmd"

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "=== configuring $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"${TMPDIR:-/tmp}/tavo-demo-configure.log" 2>&1 || {
    cat "${TMPDIR:-/tmp}/tavo-demo-configure.log"
    exit 1
  }
fi
echo "=== building $targets"
buildlog=$(mktemp "${TMPDIR:-/tmp}/tavo-demo-build.XXXXXX")
if ! cmake --build "$build" --target $targets -j "$jobs" >"$buildlog" 2>&1; then
  tail -n 40 "$buildlog"
  rm -f "$buildlog"
  exit 1
fi
rm -f "$buildlog"

sim=$(mktemp -d "${TMPDIR:-/tmp}/tavo-demo.XXXXXX")
pids=()
viewers=()
cleanup() {
  local rc=$? p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${viewers[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ "${TAVO_DEMO_KEEP:-0}" = 1 ]; then
    [ -n "$summed_up" ] || echo "=== simulation directory kept: $sim"
  else
    rm -rf "$sim"
  fi
  # Every way out of a failed run, a step of tavo-cmd or a program that ended
  # early included, says so in the same words.
  if [ "$rc" != 0 ] && [ -z "$announced" ]; then
    echo "=== the run FAILED (exit $rc): the lines above say why" >&2
  fi
}
announced=
summed_up=
trap cleanup EXIT

mkdir -p "$sim/tavoland_bin/config_api" "$sim/tavoland_bin/mmap"
cp "$root/examples/config/cpp_core_config.json" "$sim/tavoland_bin/config_api/"
if [ "$mode" = samples ]; then
  cp "$root/examples/pdu_communication/config/custom.json" "$sim/custom.json"
else
  cp "$root/examples/drone-pdu-reader/config/custom.json" "$sim/custom.json"
fi
cd "$sim"
echo "=== simulation directory $sim"

# show NAME FILTER: copies standard input to standard output, each line led
# by the name. FILTER "poses" shows of the pose lines only those at a world
# time that is a whole multiple of 0.3 s: the readers print 333 a second, and
# at those times the simulator's and the reader's lines can be compared.
show() {
  local tag line us
  tag=$(printf '%-17s| ' "$1")
  while IFS= read -r line; do
    if [ "$2" = poses ]; then
      if [[ $line =~ ^([0-9]+):\ pos\( ]]; then
        us=${BASH_REMATCH[1]}
        ((us % 300000 == 0)) || continue
      elif [[ $line =~ ^([0-9]+)\.([0-9]{6}):\ pos\( ]]; then
        us=$((10#${BASH_REMATCH[1]} * 1000000 + 10#${BASH_REMATCH[2]}))
        ((us % 300000 == 0)) || continue
      fi
    fi
    printf '%s%s\n' "$tag" "$line"
  done
}

# start NAME FILTER COMMAND...: runs the program in the background with its
# output in NAME.log, and shows that output as it comes.
start() {
  local name=$1 filter=$2
  shift 2
  "$@" >"$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  tail -n +1 -F --pid="$pid" "$name.log" 2>/dev/null | show "$name" "$filter" &
  viewers+=($!)
  eval "${name//-/_}_pid=$pid"
}

# wait_line NAME TEXT: waits until the program's output holds TEXT.
wait_line() {
  local name=$1 text=$2 pid_var="${1//-/_}_pid" i
  for i in $(seq 1 300); do
    grep -qF "$text" "$name.log" && return 0
    if ! kill -0 "${!pid_var}" 2>/dev/null; then
      echo "=== $name ended before \"$text\"" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "=== $name did not print \"$text\"" >&2
  exit 1
}

hub() {
  "$bin/tavo-cmd" "$@" 2>&1 | show tavo-cmd all
  return "${PIPESTATUS[0]}"
}

# wait_exit NAME: waits at most 30 s for the program to end and sets
# exit_code to its exit code.
wait_exit() {
  local name=$1 pid_var="${1//-/_}_pid" i
  for i in $(seq 1 300); do
    kill -0 "${!pid_var}" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "${!pid_var}" 2>/dev/null; then
    echo "=== $name did not end" >&2
    exit 1
  fi
  exit_code=0
  wait "${!pid_var}" || exit_code=$?
}

if [ "$mode" = samples ]; then
  first=torvik second=partaker
  start torvik all "$bin/torvik" custom.json
  wait_line torvik "WAIT START"
  start partaker all "$bin/partaker" custom.json
  wait_line partaker "WAIT START"
else
  first=tavo-skyrig-rsim second=copterscope
  start tavo-skyrig-rsim poses env TAVO_CUSTOM_JSON_PATH=custom.json "$bin/tavo-skyrig-rsim" --print
  wait_line tavo-skyrig-rsim "WAIT START"
  start copterscope poses "$bin/copterscope" custom.json
  wait_line copterscope "WAIT START"
fi

hub start
sleep "$seconds"
hub stop
for i in $(seq 1 300); do
  [ "$("$bin/tavo-cmd" state 2>/dev/null)" = TavoSim_Stopped ] && break
  sleep 0.1
done
hub reset

wait_exit "$first"
code1=$exit_code
wait_exit "$second"
code2=$exit_code
for p in "${viewers[@]}"; do wait "$p" 2>/dev/null || true; done
pids=()
viewers=()
if [ "$code1" != 0 ] || [ "$code2" != 0 ]; then
  echo "=== the run FAILED: $first exited with $code1, $second with $code2 (their lines above say why)" >&2
  announced=1
  exit 1
fi
kept=
[ "${TAVO_DEMO_KEEP:-0}" = 1 ] && kept=" (its directory is kept: $sim)"
echo "=== done: $first and $second ran for $seconds s and ended with 0$kept; to run them by hand, see \"Driving a simulation by hand\" in README.md"
summed_up=1
