#!/usr/bin/env bash
# The full-size white balance and channel offsets of a 24 MP photo against
# vips doing the same per-pixel work: to linear light (colourspace scrgb),
# the same 3 x 3 adaptation (recomb), back to sRGB (colourspace srgb, or
# rgb16 for the 16-bit photo). Both read a decoded photo: vips its .v files
# on /dev/shm (memory; its three steps each write theirs there too), ours
# the same picture decoded by the program, timed in memory. Both sides get
# the same cores (taskset) and threads (vips's --vips-concurrency, ours
# through ThreadBudget, one per core it may use). Prints the median of five
# runs of each and their ratio.
#
#   scripts/bench-white-balance-vips.sh [BUILD_DIR [THREADS]]   (default: build, every core)
set -euo pipefail

build_dir=${1:-build}
threads=${2:-$(nproc)}
wallpaper=/usr/share/wallpapers/Volna/contents/images/5120x2880.jpg
kelvin=3200 tint=-4
command -v vips > /dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
[[ -f "$wallpaper" ]] || { echo "$wallpaper is missing (plasma-workspace-wallpapers: scripts/install-deps.sh --test)" >&2; exit 1; }

cmake --build "$build_dir" --target ochrella_white_balance_throughput > /dev/null
ours=$(realpath "$build_dir/bench/ochrella_white_balance_throughput")
work=$(mktemp -d /dev/shm/ochrella-wb-vips.XXXXXX)
trap 'rm -rf "$work"' EXIT
cores="0-$((threads - 1))"

# A camera wallpaper upscaled to 6000 x 4000, 8-bit and 16-bit.
vips resize "$wallpaper" "$work/8.v" 1.171875 --vscale 1.3888889
vips colourspace "$work/8.v" "$work/16.v" rgb16
vips pngsave "$work/8.v" "$work/8.png" --compression 1
vips pngsave "$work/16.v" "$work/16.png" --compression 1
"$ours" --matrix "$kelvin" "$tint" > "$work/adaptation.mat"

median() { sort -n | sed -n 3p; }

now() { date +%s%N; }

# vips's three steps, milliseconds for each run.
vips_runs() {
    local depth=$1 back=$2
    for run in 1 2 3 4 5; do
        local start; start=$(now)
        taskset -c "$cores" vips --vips-concurrency="$threads" colourspace "$work/$depth.v" "$work/linear.v" scrgb
        taskset -c "$cores" vips --vips-concurrency="$threads" recomb "$work/linear.v" "$work/adapted.v" "$work/adaptation.mat"
        taskset -c "$cores" vips --vips-concurrency="$threads" colourspace "$work/adapted.v" "$work/out.v" "$back"
        echo $(( ($(now) - start) / 1000000 ))
        rm -f "$work/linear.v" "$work/adapted.v" "$work/out.v"
    done
}

printf '%-8s %8s %12s %12s %8s\n' depth threads "vips (ms)" "ours (ms)" ratio
for depth in 8 16; do
    back=srgb
    [[ $depth == 16 ]] && back=rgb16
    theirs=$(vips_runs "$depth" "$back" | median)
    output=$(taskset -c "$cores" "$ours" "$kelvin" "$tint" 5 "$work/$depth.png")
    ourThreads=$(sed -n 's/^threads //p' <<< "$output")
    mine=$(grep -v threads <<< "$output" | median)
    printf '%-8s %8s %12s %12s %8.1f\n' "$depth-bit" "$threads/$ourThreads" "$theirs" "$mine" "$(echo "$theirs / $mine" | bc -l)"
done
echo "(threads: vips's --vips-concurrency / ours; ratio: vips's time over ours, the throughput ours has over vips's)"
