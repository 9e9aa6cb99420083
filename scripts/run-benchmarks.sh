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

# The panel's benchmarks need a display; without one, a private one.
run=()
if [[ -z "${DISPLAY:-}" ]]; then
    run=("$(dirname "$0")/with-xvfb.sh")
fi

"${run[@]}" "$bench" --benchmark_repetitions="$repetitions" \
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
counters = {}
for run in runs:
    if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
        continue
    name = run.get("run_name", run["name"]).split("/iterations:")[0]
    name = name.replace("/real_time", "")
    times[name] = (ms(run, "real_time"), ms(run, "cpu_time"))
    counters[name] = {k: v for k, v in run.items() if k in ("bytes", "max_stall_ms", "slowest_step_ms", "max_resident_MB", "psnr_dB", "source_bytes")}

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
print("Instruments on a 24 MP photo:")
ratio("slider move in the panel: with the histogram / without",
      "BM_SliderMoveInPanel24MP/1", "BM_SliderMoveInPanel24MP/0", lambda v: v <= 1.3, "<= 1.3")
ratio("slider move in the panel: with histogram and marks / without",
      "BM_SliderMoveInPanel24MP/2", "BM_SliderMoveInPanel24MP/0", lambda v: v <= 1.3, "<= 1.3")
def limit(label, name, goal):
    if name in times:
        value = times[name][0]
        print(f"  {label:<56} {value:8.2f}   goal <= {goal:<5} {'meets' if value <= goal else 'MISSES'}")
ratio("a drag step in the window: temperature / channel slider",
      "BM_DragStep/1", "BM_DragStep/0", lambda v: v <= 1.3, "<= 1.3")
limit("a pick over 400 x 400 pixels (ms)", "BM_PickNeutral400x400On24MP", 5)
limit("Auto (ms, on a worker)", "BM_Auto24MP", 150)

print()
print("Metadata steps on a 24 MP camera JPEG (load + save with them / without them):")
ratio("Orientation 1: reading it and carrying the metadata",
      "BM_LoadSaveCameraJpegWithMetadata/1", "BM_LoadSaveCameraJpegPlain", lambda v: v <= 1.10, "<= 1.1")
ratio("Orientation 6: the same plus the turn",
      "BM_LoadSaveCameraJpegWithMetadata/6", "BM_LoadSaveCameraJpegPlain", None, "-")

print()
print("Saving a 24 MP quality-95 JPEG, in memory (lossless / today's decode, shift, encode):")
ratio("without re-compression (patched) / today", "BM_SaveJpeg24MPLossless", "BM_SaveJpeg24MPToday", lambda v: v <= 0.1, "<= 0.1")
ratio("coefficients re-coded / today", "BM_SaveJpeg24MPRecoded", "BM_SaveJpeg24MPToday", None, "-")
for seed in (1, 2, 3, 4):
    name = f"BM_SaveJpeg24MPLosslessOtherPhotos/{seed}"
    if name in times and "BM_SaveJpeg24MPToday" in times:
        real = times[name][0] / times["BM_SaveJpeg24MPToday"][0]
        cpu = times[name][1] / times["BM_SaveJpeg24MPToday"][1]
        print(f"  {f'another photo ({seed}) / today':<56} {real:8.2f} {cpu:8.2f}   <= 0.1  {'meets' if real <= 0.1 and cpu <= 0.1 else 'MISSES'}")
for name in ("BM_SaveJpeg24MPLossless", "BM_SaveJpeg24MPRecoded", "BM_SaveJpeg24MPToday"):
    c = counters.get(name, {})
    if "psnr_dB" in c:
        print(f"  {name:<56} PSNR {c['psnr_dB']:.1f} dB, {c['bytes'] / c['source_bytes'] * 100:.2f} % of the source's size")

print()
print("Encoders, 6000 x 4000 (real time: ours uses every core, so its CPU time of one thread means little):")
def encode_ratio(label, ours, theirs, time_goal, size_goal):
    if ours not in times or theirs not in times:
        return
    real = times[ours][0] / times[theirs][0]
    size = counters[ours].get("bytes", 0) / max(1, counters[theirs].get("bytes", 1))
    verdict = "meets" if real <= time_goal and size <= size_goal else "MISSES"
    print(f"  {label:<40} time {real:5.2f} (goal <= {time_goal})   size {size:5.3f} (goal <= {size_goal})   {verdict}")
encode_ratio("JPEG: ours / framework", "BM_EncodeJpeg24MPOurs", "BM_EncodeJpeg24MPFramework", 0.85, 1.01)
encode_ratio("JPEG with an alpha channel: ours / framework", "BM_EncodeJpeg24MPWithAlphaOurs", "BM_EncodeJpeg24MPWithAlphaFramework", 0.85, 1.01)
encode_ratio("PNG (zlib level 3): ours / framework", "BM_EncodePng24MPOurs/3", "BM_EncodePng24MPFramework", 0.35, 1.15)

print()
print("Message thread with 24 MP photos:")
def figure(label, name, key, goal):
    if name in counters and key in counters[name]:
        value = counters[name][key]
        print(f"  {label:<56} {value:8.1f}   goal {goal:<8} {'meets' if value <= goal else 'MISSES'}")
figure("longest stall while s saves a PNG (ms)", "BM_StallWhileSaving24MPPng", "max_stall_ms", 50)
figure("longest stall while stepping (ms)", "BM_StallWhileStepping24MP", "max_stall_ms", 50)
if "BM_StepToPreparedNeighbour24MP" in times:
    value = times["BM_StepToPreparedNeighbour24MP"][0]
    print(f"  {'step to a prepared neighbour, key to painted view (ms)':<56} {value:8.1f}   goal {50:<8} {'meets' if value <= 50 else 'MISSES'}")
figure("highest resident size, 100 photos forward and back (MB)", "BM_ResidentWhileStepping100Photos", "max_resident_MB", 512)
if "BM_StallWhileOpeningPreview24MP" in counters:
    # No goal of its own: most of it is the framework's first paint of a new window.
    value = counters["BM_StallWhileOpeningPreview24MP"]["max_stall_ms"]
    print(f"  {'longest stall while the preview opens (ms)':<56} {value:8.1f}")
EOF
