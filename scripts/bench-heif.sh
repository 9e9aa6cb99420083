#!/usr/bin/env bash
# Open, shift and save of a 12 MP HEIC (and AVIF) by ochrella-cli against
# `vips linear` doing the same load-shift-save into the same format, side by
# side in one run; and how close each copy comes to its source's size.
#
#   scripts/bench-heif.sh [BUILD_DIR]        (default: build, a Release build)
#
# BENCH_ROUNDS (default 5) sets how often each command runs; the figures are
# medians, the rounds interleaved so that a change in the machine's load
# touches every command alike. The photo is made once (ImageMagick plasma
# with grain, 4000 x 3000, as scripts/bench-cli.sh makes its photos) and
# coded by heif-enc at quality 50 (x265, 4:2:0, 8 bits) and as AVIF at
# quality 50 (aom); both are kept in BUILD_DIR/bench-heif.
#
# The encoders' settings are the same on both sides: libheif's x265 (or aom)
# with libheif's defaults (aom at speed 6), 8 bits, 4:2:0. ochrella-cli picks its
# quality so that the copy is about the source's size; vips is given the
# quality whose copy is as large as ochrella-cli's (found by bisection, once,
# before the timed rounds).
set -euo pipefail

build_dir=${1:-build}
cli="$build_dir/ochrella-cli"
[[ -x "$cli" ]] || { echo "no ochrella-cli in $build_dir (build it first)" >&2; exit 1; }
command -v vips > /dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
command -v heif-enc > /dev/null || { echo "heif-enc is missing (Debian package libheif-examples)" >&2; exit 1; }
vips -l | grep heifsave > /dev/null || { echo "this vips cannot save HEIF" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-5}
work="$build_dir/bench-heif"
out="$work/out"
mkdir -p "$work" "$out"

png="$work/photo.png"
if [[ ! -s "$png" ]]; then
    echo "making $png" >&2
    convert -size 1000x750 -seed 3 plasma:fractal -resize '4000x3000!' -attenuate 0.33 +noise Gaussian -depth 8 "png:$png.part"
    mv "$png.part" "$png"
fi
for format in heic avif; do
    [[ -s "$work/photo.$format" ]] && continue
    echo "making $work/photo.$format" >&2
    heif-enc -q 50 -o "$work/photo.part.$format" "$png" > /dev/null
    mv "$work/photo.part.$format" "$work/photo.$format"
done

red=10 green=-5 blue=3
offsets=$(awk -v r=$red -v g=$green -v b=$blue 'BEGIN { printf "%g %g %g", r / 100 * 255, g / 100 * 255, b / 100 * 255 }')

size() { stat -c %s "$1"; }

run_cli() { "$cli" --red $red --green $green --blue $blue --output "$out" --overwrite --quiet "$work/photo.$1"; }
# vips' effort 3 is aom's speed 6, libheif's default, which ochrella-cli
# uses (x265 takes no effort from vips: its preset stays libheif's).
run_vips() { vips linear "$work/photo.$1" "$out/vips.$1[Q=$2,compression=$3,bitdepth=8,effort=3]" "1 1 1" "$offsets" --uchar; }

# The vips quality whose copy is closest to ochrella-cli's in size, by
# bisection (the size grows with the quality).
matching_quality() {
    local format=$1 compression=$2 target low=1 high=100 best=50 best_gap=-1 q copy gap
    target=$(size "$out/photo_adjusted.$format")
    while (( high - low > 1 )); do
        q=$(( (low + high) / 2 ))
        run_vips "$format" "$q" "$compression"
        copy=$(size "$out/vips.$format")
        gap=$(awk -v a="$copy" -v t="$target" 'BEGIN { d = a / t - 1; print (d < 0) ? -d : d }')
        if [[ "$best_gap" == -1 ]] || awk -v g="$gap" -v b="$best_gap" 'BEGIN { exit !(g < b) }'; then
            best=$q best_gap=$gap
        fi
        if (( copy < target )); then low=$q; else high=$q; fi
    done
    run_vips "$format" "$best" "$compression"
    echo "$best"
}

# shellcheck source=bench-timing.sh
. "$(dirname "$0")/bench-timing.sh"

echo "cores: $(nproc); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "photo: $(identify -format '%wx%h' "$png"), HEIC $(size "$work/photo.heic") bytes, AVIF $(size "$work/photo.avif") bytes"

declare -A quality
for format in heic avif; do
    compression=$([[ $format == heic ]] && echo hevc || echo av1)
    run_cli "$format"
    quality[$format]=$(matching_quality "$format" "$compression")
    echo "$format: ochrella-cli's copy $(size "$out/photo_adjusted.$format") bytes ($(ratio "$(size "$out/photo_adjusted.$format")" "$(size "$work/photo.$format")") x the source);" \
         "vips at Q=${quality[$format]}: $(size "$out/vips.$format") bytes"
done

for round in $(seq "$rounds"); do
    for format in heic avif; do
        compression=$([[ $format == heic ]] && echo hevc || echo av1)
        time_one "vips $format" bash -c "$(declare -f run_vips); work='$work' out='$out' offsets='$offsets' run_vips $format ${quality[$format]} $compression"
        time_one "ochrella-cli $format" "$cli" --red $red --green $green --blue $blue --output "$out" --overwrite --quiet "$work/photo.$format"
    done
done

echo
echo "median of $rounds rounds (seconds):"
for format in heic avif; do
    v=$(echo "${times[vips $format]}" | median)
    o=$(echo "${times[ochrella-cli $format]}" | median)
    r=$(ratio "$o" "$v")
    verdict=$([[ $format == heic ]] && awk -v r="$r" 'BEGIN { print (r <= 1.0) ? "goal <= 1.0 meets" : "goal <= 1.0 MISSES" }' || echo "")
    printf "  %-5s vips %6.2f   ochrella-cli %6.2f   ochrella-cli / vips %s   %s\n" "$format" "$v" "$o" "$r" "$verdict"
    echo "        runs: vips ${times[vips $format]}/ ochrella-cli ${times[ochrella-cli $format]}"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
