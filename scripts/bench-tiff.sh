#!/usr/bin/env bash
# Open, shift and save of one large photo per format, ochrella-cli against
# vips doing the same load-shift-save into the same format, side by side in
# one run: a 24 MP 16-bit TIFF (LZW, as raw developers write it), its wall
# time and highest resident size (measured from outside by /usr/bin/time;
# for vips the larger of its two commands).
#
#   scripts/bench-tiff.sh [BUILD_DIR]        (default: build, a Release build)
#
# BEFORE_CLI=path/to/ochrella-cli (optional): another build, say of an
# earlier commit, timed and measured beside it ("before").
# BENCH_ROUNDS (default 5) sets how often each command runs; the figures are
# medians, the rounds interleaved so that a change in the machine's load
# touches every command alike. The photos are made once with ImageMagick and
# kept in BUILD_DIR/bench-tiff.
#
# vips' linear gives floating-point samples; a cast brings them back to the
# source's 16 bits before the save, through an uncompressed vips file in
# memory (/dev/shm), the least a command-line vips can do for it.
set -euo pipefail

# shellcheck source=bench-figures.sh
. "$(dirname "$0")/bench-figures.sh"

build_dir=${1:-build}
cli="$build_dir/ochrella-cli"
[[ -x "$cli" ]] || { echo "no ochrella-cli in $build_dir (build it first)" >&2; exit 1; }
before=${BEFORE_CLI:-}
[[ -z "$before" || -x "$before" ]] || { echo "BEFORE_CLI $before is not a program" >&2; exit 1; }
command -v vips > /dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-5}
work="$build_dir/bench-tiff"
out="$work/out"
mkdir -p "$work"

tiff="$work/photo16.tif"
if [[ ! -s "$tiff" ]]; then
    echo "making $tiff" >&2
    convert -size 1500x1000 -seed 3 plasma:fractal -resize '6000x4000!' -attenuate 0.33 +noise Gaussian \
        -depth 16 -compress LZW "tif:$tiff.part"
    mv "$tiff.part" "$tiff"
fi

# --red 10 --green -5 --blue 3 at 16 bits: percentage / 100 * 65535.
red=10 green=-5 blue=3
offsets16=$(awk -v r=$red -v g=$green -v b=$blue 'BEGIN { printf "%g %g %g", r / 100 * 65535, g / 100 * 65535, b / 100 * 65535 }')
temp=$(mktemp -d /dev/shm/bench-formats.XXXXXX)
timing=$(mktemp)
trap 'rm -rf "$temp" "$timing"' EXIT

vips_tiff() {
    vips linear "$tiff" "$temp/t.v" "1 1 1" "$offsets16"
    vips cast "$temp/t.v" "$out/photo16_adjusted.tif[compression=lzw,predictor=horizontal]" ushort
    rm -f "$temp/t.v"
}

cli_one() {
    "$1" --red $red --green $green --blue $blue --jobs 1 --output "$out" --quiet "$2"
}
export -f vips_tiff cli_one
export tiff temp out offsets16 red green blue

declare -A times memory
time_one() {
    local label=$1; shift
    rm -rf "$out"; mkdir -p "$out"
    sync
    /usr/bin/time -o "$timing" -f "%e %M" bash -c '"$@"' _ "$@"
    [[ $(ls "$out" | wc -l) -eq 1 ]] || { echo "$label did not write its file" >&2; exit 1; }
    read -r wall kb < "$timing"
    times[$label]+="$wall "
    memory[$label]+="$kb "
}

echo "cores: $(nproc); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "TIFF: $(identify -format '%wx%h %z-bit %C' "$tiff"), $(du -h "$tiff" | cut -f1)"

labels=("vips TIFF" "ochrella-cli TIFF")
[[ -n "$before" ]] && labels+=("before TIFF")
for round in $(seq "$rounds"); do
    time_one "vips TIFF" vips_tiff
    time_one "ochrella-cli TIFF" cli_one "$cli" "$tiff"
    [[ -n "$before" ]] && time_one "before TIFF" cli_one "$before" "$tiff"
done


echo
echo "median of $rounds rounds:"
printf "  %-24s %8s %8s   %s\n" "" "wall s" "peak MB" "wall times of the runs"
declare -A medians peak
for label in "${labels[@]}"; do
    medians[$label]=$(echo "${times[$label]}" | median)
    peak[$label]=$(awk -v k="$(echo "${memory[$label]}" | median)" 'BEGIN { printf "%.0f", k / 1024 }')
    printf "  %-24s %8.2f %8s   %s\n" "$label" "${medians[$label]}" "${peak[$label]}" "${times[$label]}"
done

tiff_ratio=$(ratio "${medians[ochrella-cli TIFF]}" "${medians[vips TIFF]}")
echo
echo "  ochrella-cli / vips, 16-bit TIFF   $tiff_ratio   goal <= 1.0   $(verdict "$tiff_ratio" 1.0)"
echo "  ochrella-cli peak resident MB      ${peak[ochrella-cli TIFF]}   goal about 135   $(verdict "${peak[ochrella-cli TIFF]}" 140)"
if [[ -n "$before" ]]; then
    echo "  ochrella-cli / before, time        $(ratio "${medians[ochrella-cli TIFF]}" "${medians[before TIFF]}")"
    echo "  ochrella-cli / before, peak        $(ratio "${peak[ochrella-cli TIFF]}" "${peak[before TIFF]}")"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
