#!/usr/bin/env bash
# How well ochrella-cli itself corrects a colour cast from one grey: the
# ColorChecker casts of bench/WhiteBalanceAccuracy.cpp written as PNGs, each
# corrected by the real binary twice over, with today's offsets picked on a
# grey (--red/--green/--blue) and with --neutral-area on that grey, for each
# of neutral 3.5, 5, 6.5 and 8, and with three --neutral-area at once
# (neutral 5, 8, 3.5); prints the mean CIEDE2000 and the greys' largest
# chroma for neutral 5, the spread across the four greys, and the three greys'.
#
#   scripts/bench-white-balance-cli.sh [BUILD_DIR]      (default: build)
set -euo pipefail

build_dir=${1:-build}
chart=/usr/share/color/argyll/ref/ColorChecker.cie
[[ -f "$chart" ]] || { echo "$chart is missing (Debian package argyll-ref: scripts/install-deps.sh --test)" >&2; exit 1; }

cmake --build "$build_dir" --target ochrella_white_balance_accuracy ochrella-cli > /dev/null
tool="$build_dir/bench/ochrella_white_balance_accuracy"
cli="$build_dir/ochrella-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/casts"
"$tool" --write-casts "$work/casts" "$chart" > "$work/list"

greys=(3.5 5 6.5 8)

# Every chart has its patches in the same places: one run per grey takes
# the whole folder, each picture measured at the same area.
read -r _ areas <<< "$(head -n 1 "$work/list" | cut -d ' ' -f 1-5)"
read -r -a areas <<< "$areas"

# A grey it cannot trust (too dark, beyond the range) it names and leaves
# unwritten; the table says which.
for i in "${!greys[@]}"; do
    "$cli" --quiet --neutral-area "${areas[$i]}" --output "$work/area-${greys[$i]}" "$work/casts" || true
done

# Three greys at once: neutral 5 sets the white balance, 8 and 3.5 bend
# each channel through them.
"$cli" --quiet --neutral-area "${areas[1]}" --neutral-area "${areas[3]}" --neutral-area "${areas[0]}" \
    --output "$work/greys3" "$work/casts" || true

# Today's offsets differ from picture to picture.
while read -r name _ _ _ _ o35 o5 o65 o8; do
    offsets=("$o35" "$o5" "$o65" "$o8")

    for i in "${!greys[@]}"; do
        IFS=, read -r red green blue <<< "${offsets[$i]}"
        "$cli" --quiet --red "$red" --green "$green" --blue "$blue" --output "$work/offsets-${greys[$i]}" \
            "$work/casts/$name.png"
    done
done < "$work/list"

"$tool" --score "$work" "$chart"
