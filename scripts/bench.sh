#!/usr/bin/env bash
# Builds the hub benchmark (Release) and runs it in full: prints one table
# and writes the same figures as JSON (the path is printed at the end).
#   scripts/bench.sh                   the full benchmark
#   scripts/bench.sh --smoke           a few seconds, only checks that it runs
#   scripts/bench.sh --runs 9 --json out.json --items 3,1
#   TAVO_BENCH_BUILD=dir               build directory (default build/bench)
#   TAVO_SKIP_INSTALL=1                do not call apt-get
# Timings on a shared machine vary from run to run: compare the "x handoff"
# ratios, which relate every figure to the machine's own limit in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ "${TAVO_SKIP_INSTALL:-0}" = 1 ] || scripts/install-deps.sh

build=${TAVO_BENCH_BUILD:-build/bench}
mkdir -p "$build"
log="$build/bench-build.log"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" --target tavo_bench -j "$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "bench.sh: the build failed (full log: $log)" >&2
  exit 1
fi

args=("$@")
has_json=0
for a in "${args[@]}"; do
  case $a in --json|--json=*) has_json=1 ;; esac
done
[ $has_json = 1 ] || args+=(--json "$root/$build/bench-results.json")
exec "$build/bin/tavo_bench" "${args[@]}"
