#!/usr/bin/env bash
# One ordinary save of a 24 MP JPEG: ochrella-cli against `vips linear` with
# the same offsets, side by side in one run, and ochrella-cli's highest
# resident size for that save (measured from outside by /usr/bin/time); its
# CPU time against libjpeg-turbo's own tools decoding and encoding the photo
# (djpeg | cjpeg, one thread each, the same tables and sampling).
#
#   scripts/bench-stream.sh [BUILD_DIR]    (default: build, a Release build)
#
# BEFORE_CLI=path/to/ochrella-cli (optional): another build, say of an
# earlier commit, timed and measured beside it ("before").
# BENCH_ROUNDS (default 5) sets how often each command runs; the figures are
# medians, the rounds interleaved. The photo is made once with ImageMagick
# (6000 x 4000, quality 90, 4:4:4, as bench-cli.sh makes its photos).
#
# vips writes with Q=90, no chroma subsampling and optimised Huffman tables:
# the tables and sampling ochrella-cli keeps from this source (ImageMagick
# and vips both scale libjpeg's standard tables by the quality).
set -euo pipefail

# shellcheck source=bench-figures.sh
. "$(dirname "$0")/bench-figures.sh"

build_dir=${1:-build}
cli="$build_dir/ochrella-cli"
[[ -x "$cli" ]] || { echo "no ochrella-cli in $build_dir (build it first)" >&2; exit 1; }
command -v vips > /dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
command -v cjpeg > /dev/null || { echo "cjpeg is missing (Debian package libjpeg-turbo-progs)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }
before=${BEFORE_CLI:-}
[[ -z "$before" || -x "$before" ]] || { echo "BEFORE_CLI $before is not a program" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-5}
work="$build_dir/bench-stream"
photo="$work/photo.jpg"
out="$work/out"
mkdir -p "$work"

if [[ ! -s "$photo" ]]; then
    echo "making $photo" >&2
    convert -size 1500x1000 -seed 1 plasma:fractal -resize '6000x4000!' \
        -attenuate 0.33 +noise Gaussian -quality 90 "jpg:$photo.part"
    mv "$photo.part" "$photo"
fi

red=10 green=-5 blue=3
offsets=$(awk -v r=$red -v g=$green -v b=$blue 'BEGIN { printf "%g %g %g", r / 100 * 255, g / 100 * 255, b / 100 * 255 }')
[[ "$offsets" == "25.5 -12.75 7.65" ]] || { echo "offsets $offsets do not match" >&2; exit 1; }

declare -A times memory cpu
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

# Wall time, CPU time (user + system, of every process) and highest
# resident size of one save.
time_one() {
    local label=$1; shift
    rm -rf "$out"; mkdir -p "$out"
    sync
    /usr/bin/time -o "$timing" -f "%e %M %U %S" "$@" > /dev/null
    [[ $(ls "$out" | wc -l) -eq 1 ]] || { echo "$label did not write its file" >&2; exit 1; }
    read -r wall kb user system < "$timing"
    times[$label]+="$wall "
    memory[$label]+="$kb "
    cpu[$label]+="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }') "
}

labels=("vips linear" "ochrella-cli" "djpeg | cjpeg")
[[ -n "$before" ]] && labels+=("ochrella-cli before")

echo "cores: $(nproc); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "photo: $(identify -format '%wx%h' "$photo"), $(du -h "$photo" | cut -f1)"

for round in $(seq "$rounds"); do
    time_one "vips linear" vips linear "$photo" "$out/photo_adjusted.jpg[Q=90,no_subsample,optimize_coding]" "1 1 1" "$offsets"
    time_one "ochrella-cli" "$cli" --red $red --green $green --blue $blue --output "$out" --quiet "$photo"
    time_one "djpeg | cjpeg" sh -c 'djpeg "$1" | cjpeg -quality 90 -sample 1x1 -optimize -dct int > "$2"' _ \
        "$photo" "$out/photo_adjusted.jpg"
    if [[ -n "$before" ]]; then
        time_one "ochrella-cli before" "$before" --red $red --green $green --blue $blue --output "$out" --quiet "$photo"
    fi
done


echo
echo "one save, median of $rounds rounds:"
printf "  %-22s %8s %8s %8s   %s\n" "" "wall s" "cpu s" "peak MB" "wall times of the runs"
declare -A wall peak cpus
for label in "${labels[@]}"; do
    wall[$label]=$(echo "${times[$label]}" | median)
    cpus[$label]=$(echo "${cpu[$label]}" | median)
    peak[$label]=$(awk -v k="$(echo "${memory[$label]}" | median)" 'BEGIN { printf "%.0f", k / 1024 }')
    printf "  %-22s %8.3f %8.2f %8s   %s\n" "$label" "${wall[$label]}" "${cpus[$label]}" "${peak[$label]}" "${times[$label]}"
done

time_ratio=$(ratio "${wall[ochrella-cli]}" "${wall[vips linear]}")
cpu_ratio=$(ratio "${cpus[ochrella-cli]}" "${cpus[djpeg | cjpeg]}")
echo
echo "  ochrella-cli / vips, time          $time_ratio   goal <= 1.0   $(verdict "$time_ratio" 1.0)"
echo "  ochrella-cli / djpeg | cjpeg, CPU  $cpu_ratio   goal <= 1.1   $(verdict "$cpu_ratio" 1.1)"
echo "  ochrella-cli peak resident MB      ${peak[ochrella-cli]}   goal about 95   $(verdict "${peak[ochrella-cli]}" 100)"
if [[ -n "$before" ]]; then
    echo "  ochrella-cli / before, time        $(ratio "${wall[ochrella-cli]}" "${wall[ochrella-cli before]}")"
    echo "  ochrella-cli / before, peak        $(ratio "${peak[ochrella-cli]}" "${peak[ochrella-cli before]}")"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$out"
