#!/usr/bin/env bash
# Open, shift and save of a 24 MP lossy WebP by ochrella-cli against `vips
# linear` doing the same load-shift-save to WebP, side by side in one run;
# and how close the copy comes to its source's size.
#
#   scripts/bench-webp.sh [BUILD_DIR] [OTHER_CLI]   (default: build, a Release build)
#
# OTHER_CLI, an ochrella-cli of another build, is timed beside them.
# BENCH_ROUNDS (default 5) sets how often each command runs; the figures are
# medians, the rounds interleaved so that a change in the machine's load
# touches every command alike. The photo is made once (ImageMagick plasma
# with grain, 6000 x 4000, as scripts/bench-cli.sh makes its photos) and
# coded by cwebp at quality 75; both are kept in BUILD_DIR/bench-webp.
#
# Both sides use libwebp at its default effort (method 4); ochrella-cli picks
# its quality so that the copy is about the source's size, and vips is
# given the quality whose copy is as large as ochrella-cli's (found by
# bisection, once, before the timed rounds).
set -euo pipefail

build_dir=${1:-build}
cli="$build_dir/ochrella-cli"
other=${2:-}
[[ -x "$cli" ]] || { echo "no ochrella-cli in $build_dir (build it first)" >&2; exit 1; }
command -v vips > /dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
command -v cwebp > /dev/null || { echo "cwebp is missing (Debian package webp)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-5}
work="$build_dir/bench-webp"
out="$work/out"
mkdir -p "$work" "$out" "$out/other"

png="$work/photo.png"
if [[ ! -s "$png" ]]; then
    echo "making $png" >&2
    convert -size 1500x1000 -seed 3 plasma:fractal -resize '6000x4000!' -attenuate 0.33 +noise Gaussian -depth 8 "png:$png.part"
    mv "$png.part" "$png"
fi
if [[ ! -s "$work/photo.webp" ]]; then
    echo "making $work/photo.webp" >&2
    cwebp -quiet -q 75 "$png" -o "$work/photo.part.webp"
    mv "$work/photo.part.webp" "$work/photo.webp"
fi

red=10 green=-5 blue=3
offsets=$(awk -v r=$red -v g=$green -v b=$blue 'BEGIN { printf "%g %g %g", r / 100 * 255, g / 100 * 255, b / 100 * 255 }')

size() { stat -c %s "$1"; }

run_cli() { "$1" --red $red --green $green --blue $blue --output "$2" --overwrite --quiet "$work/photo.webp"; }
run_vips() { vips linear "$work/photo.webp" "$out/vips.webp[Q=$1]" "1 1 1" "$offsets" --uchar; }

# The vips quality whose copy is closest to ochrella-cli's in size, by
# bisection (the size grows with the quality).
matching_quality() {
    local target low=1 high=100 best=50 best_gap=-1 q copy gap
    target=$(size "$out/photo_adjusted.webp")
    while (( high - low > 1 )); do
        q=$(( (low + high) / 2 ))
        run_vips "$q"
        copy=$(size "$out/vips.webp")
        gap=$(awk -v a="$copy" -v t="$target" 'BEGIN { d = a / t - 1; print (d < 0) ? -d : d }')
        if [[ "$best_gap" == -1 ]] || awk -v g="$gap" -v b="$best_gap" 'BEGIN { exit !(g < b) }'; then
            best=$q best_gap=$gap
        fi
        if (( copy < target )); then low=$q; else high=$q; fi
    done
    run_vips "$best"
    echo "$best"
}

# shellcheck source=bench-timing.sh
. "$(dirname "$0")/bench-timing.sh"

echo "cores: $(nproc); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "photo: $(identify -format '%wx%h' "$png"), WebP $(size "$work/photo.webp") bytes"

run_cli "$cli" "$out"
quality=$(matching_quality)
echo "ochrella-cli's copy $(size "$out/photo_adjusted.webp") bytes ($(ratio "$(size "$out/photo_adjusted.webp")" "$(size "$work/photo.webp")") x the source); vips at Q=$quality: $(size "$out/vips.webp") bytes"
if [[ -n "$other" ]]; then
    run_cli "$other" "$out/other"
    echo "the other build's copy $(size "$out/other/photo_adjusted.webp") bytes ($(ratio "$(size "$out/other/photo_adjusted.webp")" "$(size "$work/photo.webp")") x the source)"
fi

for round in $(seq "$rounds"); do
    time_one vips bash -c "$(declare -f run_vips); work='$work' out='$out' offsets='$offsets' run_vips $quality"
    time_one ochrella-cli bash -c "$(declare -f run_cli); work='$work' red=$red green=$green blue=$blue run_cli '$cli' '$out'"
    [[ -n "$other" ]] && time_one other bash -c "$(declare -f run_cli); work='$work' red=$red green=$green blue=$blue run_cli '$other' '$out/other'"
done

echo
echo "median of $rounds rounds (seconds):"
v=$(echo "${times[vips]}" | median)
o=$(echo "${times[ochrella-cli]}" | median)
r=$(ratio "$o" "$v")
printf "  webp  vips %6.2f   ochrella-cli %6.2f   ochrella-cli / vips %s   %s\n" "$v" "$o" "$r" \
       "$(awk -v r="$r" 'BEGIN { print (r <= 1.2) ? "goal <= 1.2 meets" : "goal <= 1.2 MISSES" }')"
echo "        runs: vips ${times[vips]}/ ochrella-cli ${times[ochrella-cli]}"
if [[ -n "$other" ]]; then
    printf "  the other build %6.2f   (%s x vips)\n" "$(echo "${times[other]}" | median)" "$(ratio "$(echo "${times[other]}" | median)" "$v")"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
