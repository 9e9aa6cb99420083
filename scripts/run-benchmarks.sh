#!/usr/bin/env bash
# Runs the benchmarks of a build folder (configure it with
# -DCMAKE_BUILD_TYPE=Release for figures that mean anything) and prints their
# results, then the ratios the colour adjustment is held to.
#
#   scripts/run-benchmarks.sh BUILD_DIR [extra Google Benchmark options]
#
# BENCH_REPETITIONS (default 3) sets how often each case runs; the ratios use
# the medians.
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR [benchmark options]}
shift

bench="$build_dir/bench/ochrella_bench"
if [[ ! -x "$bench" ]]; then
    echo "no benchmark binary at $bench (is libbenchmark-dev installed? was it a sanitizer build?)" >&2
    exit 1
fi

repetitions=${BENCH_REPETITIONS:-3}
json=$(mktemp --suffix=.json)
trap 'rm -f "$json"' EXIT

"$bench" --benchmark_repetitions="$repetitions" \
         --benchmark_report_aggregates_only=true \
         --benchmark_out="$json" --benchmark_out_format=json "$@"

if ! command -v python3 > /dev/null; then
    echo "(python3 not found: ratios not computed)"
    exit 0
fi

python3 - "$json" <<'EOF'
import json, sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]

def ms(run, key):
    factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
    return run[key] * factor

# Medians when repeated, else the single run; names without the iterations suffix.
times = {}
for run in runs:
    if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
        continue
    name = run.get("run_name", run["name"]).split("/iterations:")[0]
    times[name] = (ms(run, "real_time"), ms(run, "cpu_time"))

def ratio(label, numerator, denominator, goal, goal_text):
    if numerator not in times or denominator not in times:
        return
    real = times[numerator][0] / times[denominator][0]
    cpu = times[numerator][1] / times[denominator][1]
    verdict = "" if goal is None else ("meets" if goal(real) and goal(cpu) else "MISSES")
    print(f"  {label:<56} {real:8.2f} {cpu:8.2f}   {goal_text:<6} {verdict}")

print()
print("Colour adjustment ratios (medians; real time, then CPU time, which a busy machine disturbs less):")
print(f"  {'':<56} {'real':>8} {'cpu':>8}   goal")
for arg, fmt, copy_goal in (("0", "RGB", 2.0), ("1", "ARGB", 3.0)):
    ratio(f"{fmt}: reference / fast kernel, 6000 x 4000",
          f"BM_ReferenceFullSize/{arg}", f"BM_FastFullSize/{arg}", lambda v: v >= 15, ">= 15")
    ratio(f"{fmt}: fast kernel / plain copy, 6000 x 4000",
          f"BM_FastFullSize/{arg}", f"BM_PlainCopy/{arg}", lambda v, g=copy_goal: v <= g, f"<= {copy_goal:g}")
    ratio(f"{fmt}: fast kernel / copy, both into a new image",
          f"BM_FastFullSizeNewImage/{arg}", f"BM_CopyIntoNewImage/{arg}", lambda v, g=copy_goal: v <= g, f"<= {copy_goal:g}")
    ratio(f"{fmt}: tables only (no SIMD) / plain copy",
          f"BM_FastFullSizeTablesOnly/{arg}", f"BM_PlainCopy/{arg}", None, "-")
    ratio(f"{fmt}: slider move on 24 MP (cached) / adjusting 500 x 287",
          f"BM_SliderMoveCached/{arg}", f"BM_AdjustViewSized/{arg}", lambda v: v <= 2, "<= 2")
    ratio(f"{fmt}: slider move uncached / cached",
          f"BM_SliderMoveUncached/{arg}", f"BM_SliderMoveCached/{arg}", None, "-")

print()
print("Metadata steps on a 24 MP camera JPEG (load + save with them / without them):")
ratio("Orientation 1: reading it and carrying the metadata",
      "BM_LoadSaveCameraJpegWithMetadata/1", "BM_LoadSaveCameraJpegPlain", lambda v: v <= 1.10, "<= 1.1")
ratio("Orientation 6: the same plus the turn",
      "BM_LoadSaveCameraJpegWithMetadata/6", "BM_LoadSaveCameraJpegPlain", None, "-")
EOF
