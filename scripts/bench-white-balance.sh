#!/usr/bin/env bash
# How well one picked grey corrects a colour cast: today's channel offsets
# beside a chromatic adaptation (CAT16, Bradford, the casts' own cones) in
# linear light and the program's --neutral-area, on the 24 patches of a
# ColorChecker (ArgyllCMS's reference values, Debian package argyll-ref)
# under casts made by changing the light, and on the uncast chart (the
# floor of the spread across picked greys). Prints tables of the mean
# CIEDE2000 and the greys' largest chroma, plain and behind a tone curve
# with three greys picked (see bench/WhiteBalanceAccuracy.cpp).
#
#   scripts/bench-white-balance.sh [BUILD_DIR]      (default: build)
set -euo pipefail

build_dir=${1:-build}
chart=/usr/share/color/argyll/ref/ColorChecker.cie
[[ -f "$chart" ]] || { echo "$chart is missing (Debian package argyll-ref: scripts/install-deps.sh --test)" >&2; exit 1; }

cmake --build "$build_dir" --target ochrella_white_balance_accuracy > /dev/null
"$build_dir/bench/ochrella_white_balance_accuracy" "$chart"
