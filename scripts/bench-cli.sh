#!/usr/bin/env bash
# ochrella-cli against a shell loop of `vips linear` applying the same offsets,
# side by side in one run, and its throughput with one and with two workers
# and with --lossless (JPEGs saved without re-compression); then its highest
# resident size over many files for several --jobs values.
#
#   scripts/bench-cli.sh [BUILD_DIR]        (default: build, a Release build)
#
# BENCH_ROUNDS (default 5) sets how often each command runs; the figures are
# medians, the rounds interleaved so that a change in the machine's load
# touches every command alike. The photos are made once with ImageMagick and
# kept in BUILD_DIR/bench-cli (8 photo-like 6000 x 4000 JPEGs of about 9 MB).
set -euo pipefail

# shellcheck source=bench-figures.sh
. "$(dirname "$0")/bench-figures.sh"

build_dir=${1:-build}
cli="$build_dir/ochrella-cli"
[[ -x "$cli" ]] || { echo "no ochrella-cli in $build_dir (build it first)" >&2; exit 1; }
command -v vips > /dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-5}
work="$build_dir/bench-cli"
photos="$work/photos"
out="$work/out"
mkdir -p "$photos"

# Smooth shading with grain, as in a photograph: plasma made small and
# enlarged, then noise. Each takes a few seconds, once.
for i in 1 2 3 4 5 6 7 8; do
    photo="$photos/photo$i.jpg"
    [[ -s "$photo" ]] && continue
    echo "making $photo" >&2
    convert -size 1500x1000 -seed "$i" plasma:fractal -resize '6000x4000!' \
        -attenuate 0.33 +noise Gaussian -quality 90 "jpg:$photo.part"
    mv "$photo.part" "$photo"
done

# The offsets ochrella-cli applies for --red 10 --green -5 --blue 3:
# percentage / 100 * 255 of full scale.
red=10 green=-5 blue=3
offsets=$(awk -v r=$red -v g=$green -v b=$blue 'BEGIN { printf "%g %g %g", r / 100 * 255, g / 100 * 255, b / 100 * 255 }')
[[ "$offsets" == "25.5 -12.75 7.65" ]] || { echo "offsets $offsets do not match" >&2; exit 1; }

run_vips() {
    for photo in "$photos"/*.jpg; do
        name=$(basename "$photo" .jpg)
        vips linear "$photo" "$out/${name}_adjusted.jpg" "1 1 1" "$offsets"
    done
}

run_cli() {
    "$cli" --red $red --green $green --blue $blue --output "$out" --quiet "$@" "$photos"
}

# Wall time, and CPU time (user + system, of every process the command
# ran), which other work on the machine disturbs less.
declare -A times cpu
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
export -f run_vips run_cli
export photos out offsets cli red green blue
time_one() {
    local label=$1; shift
    rm -rf "$out"; mkdir -p "$out"
    sync
    /usr/bin/time -o "$timing" -f "%e %U %S" bash -c '"$@"' _ "$@"
    [[ $(ls "$out" | wc -l) -eq 8 ]] || { echo "$label did not write 8 files" >&2; exit 1; }
    read -r wall user system < "$timing"
    times[$label]+="$wall "
    cpu[$label]+="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }') "
}

echo "cores: $(nproc); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "photos: $(ls "$photos" | wc -l) x $(identify -format '%wx%h' "$photos/photo1.jpg"), $(du -sh "$photos" | cut -f1) in all"

for round in $(seq "$rounds"); do
    time_one "vips loop" run_vips
    time_one "ochrella-cli" run_cli
    time_one "ochrella-cli --jobs 1" run_cli --jobs 1
    time_one "ochrella-cli --jobs 2" run_cli --jobs 2
    time_one "ochrella-cli --lossless" run_cli --lossless
done


echo
echo "8 photos, median of $rounds rounds (seconds):"
printf "  %-24s %8s %8s   %s\n" "" "wall" "cpu" "wall times of the runs"
declare -A medians cpu_medians
for label in "vips loop" "ochrella-cli" "ochrella-cli --jobs 1" "ochrella-cli --jobs 2" "ochrella-cli --lossless"; do
    medians[$label]=$(echo "${times[$label]}" | median)
    cpu_medians[$label]=$(echo "${cpu[$label]}" | median)
    printf "  %-24s %8.2f %8.2f   %s\n" "$label" "${medians[$label]}" "${cpu_medians[$label]}" "${times[$label]}"
done

speedup=$(ratio "${medians[vips loop]}" "${medians[ochrella-cli]}")
scaling=$(ratio "${medians[ochrella-cli --jobs 1]}" "${medians[ochrella-cli --jobs 2]}")
lossless=$(ratio "${medians[vips loop]}" "${medians[ochrella-cli --lossless]}")
echo
echo "  vips loop / ochrella-cli              $speedup   goal >= 1.4   $(verdict_at_least "$speedup" 1.4)"
echo "  --jobs 2 throughput / --jobs 1        $scaling   goal >= 1.8   $(verdict_at_least "$scaling" 1.8)"
echo "  vips loop / ochrella-cli --lossless   $lossless   goal >= 8     $(verdict_at_least "$lossless" 8)"
echo "  CPU time, vips loop / ochrella-cli    $(ratio "${cpu_medians[vips loop]}" "${cpu_medians[ochrella-cli]}")"

# What two processes get out of this machine's cores at best: a pure
# computation (SHA-256 of a small buffer) in two processes against one.
if command -v openssl > /dev/null; then
    rate() { openssl speed -seconds 3 -bytes 16384 "$@" sha256 2>/dev/null | awk '/^sha256/ { sub(/k$/, "", $NF); print $NF }'; }
    one=$(rate)
    two=$(rate -multi 2)
    echo "  for comparison, SHA-256 in 2 processes / in 1: $(ratio "$two" "$one") (the most two workers can gain here)"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Resident size: many names for one photo (hard links) make a long batch of
# whole photos that costs no disk. The highest resident size should follow
# --jobs, not the number of files.
many="$work/many"
if [[ ! -d "$many" ]]; then
    mkdir -p "$many"
    convert "$photos/photo1.jpg" -resize 3000x2000 -quality 90 "$many/IMG_0000.jpg"
    for i in $(seq 1 199); do ln "$many/IMG_0000.jpg" "$many/$(printf 'IMG_%04d.jpg' "$i")"; done
fi
few="$work/few"
if [[ ! -d "$few" ]]; then
    mkdir -p "$few"
    for i in $(seq 0 19); do ln "$many/IMG_0000.jpg" "$few/$(printf 'IMG_%04d.jpg' "$i")"; done
fi

echo
echo "Highest resident size (MB), $(identify -format '%wx%h' "$many/IMG_0000.jpg") photos (hard links to one file):"
printf "  %-8s %10s %10s\n" "--jobs" "20 files" "200 files"
for jobs in 1 2 4; do
    row=()
    for folder in "$few" "$many"; do
        rm -rf "$out"; mkdir -p "$out"
        kb=$(/usr/bin/time -f "%M" "$cli" --red $red --output "$out" --quiet --jobs "$jobs" "$folder" 2>&1 >/dev/null | tail -1)
        row+=("$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')")
    done
    printf "  %-8s %10s %10s\n" "$jobs" "${row[0]}" "${row[1]}"
done
rm -rf "$out"
