#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; they print their figures and assert
# nothing about time.
#   scripts/bench.sh                 every benchmark
#   scripts/bench.sh records nodes   only these (records, session, nodes, output, league, web, network)
# KV_BENCH_BUILD_DIR picks the build directory (default: build-bench). Extra settings:
# KV_BENCH_ECHO_PAIRS, KV_BENCH_STARTUP_RUNS, KV_BENCH_IDLE_RUNS, KV_BENCH_NODES,
# KV_BENCH_MEMBERS (network: the league's members, 30 by default).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KV_BENCH_BUILD_DIR:-$root/build-bench}
jobs=$(nproc 2>/dev/null || echo 2)

known=(records session nodes output league web network)
for b in "$@"; do
  [[ " ${known[*]} " == *" $b "* ]] || { echo "bench.sh: unknown benchmark '$b' (${known[*]})" >&2; exit 2; }
done

"$root/scripts/install-deps.sh"

# The build's own output goes to a log; it is shown when the build fails.
log="$build/bench-build.log"
mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j"$jobs" --target records_bench session_bench nodes_bench output_bench league_bench web_bench \
         league_network_bench; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench.sh: the build failed (log: $log)" >&2
  exit 1
fi

which=("$@")
((${#which[@]})) || which=("${known[@]}")
status=0
for b in "${which[@]}"; do
  case "$b" in
    records) "$build/bench/records_bench" || status=1 ;;
    session) "$build/bench/session_bench" || status=1 ;;
    nodes) "$build/bench/nodes_bench" "${KV_BENCH_NODES:-32}" || status=1 ;;
    output) "$build/bench/output_bench" || status=1 ;;
    league) "$build/bench/league_bench" || status=1 ;;
    web) "$build/bench/web_bench" || status=1 ;;
    network) "$build/bench/league_network_bench" "${KV_BENCH_MEMBERS:-30}" || status=1 ;;
  esac
done
exit "$status"
