#!/usr/bin/env bash
# Usage: scripts/bench.sh [-h | --help] [tavo_bench options...]
# Builds the hub benchmark (Release) and runs it in full: prints one table
# and writes the same figures as JSON (the path is printed at the end).
# Installs what the native build needs first (scripts/install-deps.sh linux).
#   scripts/bench.sh                   the full benchmark
#   scripts/bench.sh --smoke           a few seconds, only checks that it runs
#   scripts/bench.sh --runs 9 --json out.json --items 3,1
#   (every option goes to tavo_bench: bench/README.md lists them)
#   TAVO_BENCH_BUILD=dir               build directory (default build/bench)
#   TAVO_SKIP_INSTALL=1                do not call apt-get
#   TAVO_JOBS=N                        jobs of the build (default: the processors)
#   -h, --help                         this text; nothing is installed or built
# Timings on a shared machine vary from run to run: compare the "x handoff"
# ratios, which relate every figure to the machine's own limit at the moment
# it was measured. The results of the previous run at the default place are
# kept as bench-results.previous.json and set beside the new ones (pass
# --compare FILE to choose another, e.g. the results of another build).
case ${1:-} in -h | --help) . "$(dirname "$0")/tools.sh"; tavo_help "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/tools.sh
jobs=$(tavo_jobs "$(nproc)") || exit 2
[ "${TAVO_SKIP_INSTALL:-0}" = 1 ] || scripts/install-deps.sh linux

build=${TAVO_BENCH_BUILD:-build/bench}
mkdir -p "$build"
log="$build/bench-build.log"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" --target tavo_bench -j "$jobs"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "bench.sh: the build failed (full log: $log)" >&2
  exit 1
fi

args=("$@")
has_json=0
has_compare=0
for a in "${args[@]}"; do
  case $a in
    --json|--json=*) has_json=1 ;;
    --compare|--compare=*) has_compare=1 ;;
  esac
done
if [ $has_json = 0 ]; then
  results="$root/$build/bench-results.json"
  previous="$root/$build/bench-results.previous.json"
  if [ -f "$results" ]; then
    mv -f "$results" "$previous"
    [ $has_compare = 1 ] || args+=(--compare "$previous")
  fi
  args+=(--json "$results")
fi
exec "$build/bin/tavo_bench" "${args[@]}"
