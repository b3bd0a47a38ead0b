#!/usr/bin/env bash
# Builds and runs the codec benchmark, then prints the codec's throughput as
# a ratio of plain libzstd level 5 on the same data (target >= 0.95).
#   bench/grpc-zstd/run.sh [repetitions]   (default 10; medians are compared)
# The ratio comes from the paired runs (plain and codec blocks alternating on
# one thread, thread CPU time); the separate runs give the throughputs.
set -euo pipefail
cd "$(dirname "$0")/../.."
repetitions=${1:-10} min_time=0.2
# The short mode (bench/run-all.sh): two repetitions (the fewest with a
# median), barely timed.
[ "${BENCH_SHORT:-}" = 1 ] && repetitions=2 min_time=0.01
[ "${QM_BENCH_BUILT:-}" = 1 ] || bash scripts/build.sh release >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/release/bin/bench_grpc_zstd --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out"
/usr/bin/python3 - "$out" <<'PY'
import json, sys
medians = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        medians[b["run_name"]] = b
print(f"{'operation':<12}{'size':>9}{'plain MB/s':>12}{'codec MB/s':>12}{'paired ratio':>14}")
worst = None
rows = sorted((n for n in medians if n.startswith("BM_ratio_")),
              key=lambda n: (n.split("/")[0], int(n.split("/")[1])))
for name in rows:
    op, size = name[len("BM_ratio_"):].split("/")
    plain = medians[f"BM_plain_{op}/{size}"]["bytes_per_second"]
    codec = medians[f"BM_codec_{op}/{size}"]["bytes_per_second"]
    ratio = medians[name]["ratio"]
    worst = ratio if worst is None else min(worst, ratio)
    print(f"{op:<12}{int(size):>9}{plain / 1e6:>12.1f}{codec / 1e6:>12.1f}{ratio:>14.3f}")
print(f"lowest ratio {worst:.3f} (target >= 0.95)")
PY
