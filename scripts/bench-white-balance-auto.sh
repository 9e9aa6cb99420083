#!/usr/bin/env bash
# Auto's white balance estimators on camera photos from Debian packages
# (plasma-workspace-wallpapers, libjxl-testdata) under casts made by changing
# the light, and their speed on a 24 MP photo's reduced copy. Prints the
# tables (see bench/WhiteBalanceAutoBench.cpp).
#
#   scripts/bench-white-balance-auto.sh [BUILD_DIR [--outside] [--share S]]      (default: build)
#
# --outside measures four other camera photos instead, which no choice of
# the estimators' rules was made on (golang-golang-x-image-dev,
# golang-github-rwcarlsen-goexif-dev, libjxl-testdata): a check that the
# rules hold beyond the set they were chosen on.
# --share S corrects S of the way from D65 to each estimated light in place
# of the estimator's own share.
set -euo pipefail

build_dir=${1:-build}
shift || true
walls=/usr/share/wallpapers
jxl=/usr/share/libjxl-testdata
go=/usr/share/gocode/src

photos=()
if [[ "${1:-}" == --outside ]]; then
    shift
    photos+=("$go/golang.org/x/image/testdata/yellow_rose.png"
             "$go/golang.org/x/image/testdata/video-001.png"
             "$go/github.com/rwcarlsen/goexif/exif/sample1.jpg"
             "$jxl/jxl/hdr_room.png")
else
    for name in BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite OneStandsOut Path summer_1am; do
        photos+=("$walls/$name/contents/images/2560x1600.jpg")
    done
    photos+=("$jxl/external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png"
             "$jxl/external/wesaturate/500px/tmshre_riaphotographs_srgb8.png"
             "$jxl/external/wesaturate/500px/u76c0g_bliznaca_srgb8.png"
             "$jxl/jxl/flower/flower.png")
fi

for photo in "${photos[@]}"; do
    [[ -f "$photo" ]] || { echo "$photo is missing (plasma-workspace-wallpapers, libjxl-testdata, golang-golang-x-image-dev, golang-github-rwcarlsen-goexif-dev)" >&2; exit 1; }
done

cmake --build "$build_dir" --target ochrella_white_balance_auto > /dev/null
"$build_dir/bench/ochrella_white_balance_auto" "$@" "${photos[@]}"
