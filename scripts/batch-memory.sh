#!/bin/sh
# What one ochrella-cli job takes at its peak for a 24 MP photo of every
# format and depth a batch writes (the README's table): a camera wallpaper
# of plasma-workspace-wallpapers upscaled to 6000 x 4000 with vips, saved in
# each format, then adjusted alone (--jobs 1) under /usr/bin/time -f %M.
# Also the bytes opening each takes, worked out from its header
# (tests/tools/OpenImage.cpp), which a batch's admission starts from.
#
#   scripts/batch-memory.sh [BUILD_DIR]     (default: build)
set -eu

BUILD=${1:-build}
CLI=$BUILD/ochrella-cli
OPEN=$BUILD/tests/ochrella_open_image
WALLPAPER=/usr/share/wallpapers/Volna/contents/images/5120x2880.jpg
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

vips resize "$WALLPAPER" "$WORK/8.v" 1.171875 --vscale 1.3888889
vips colourspace "$WORK/8.v" "$WORK/16.v" rgb16
vips jpegsave "$WORK/8.v" "$WORK/photo.jpg" --Q 90
vips pngsave "$WORK/8.v" "$WORK/photo-8.png" --compression 1
vips pngsave "$WORK/16.v" "$WORK/photo-16.png" --compression 1
vips tiffsave "$WORK/8.v" "$WORK/photo-8.tif"
vips tiffsave "$WORK/16.v" "$WORK/photo-16.tif"
vips webpsave "$WORK/8.v" "$WORK/photo.webp" --Q 85
vips heifsave "$WORK/8.v" "$WORK/photo-8.heic" --Q 85
vips heifsave "$WORK/16.v" "$WORK/photo-10.heic" --Q 85 --bitdepth 10
vips heifsave "$WORK/8.v" "$WORK/photo-8.avif" --Q 60 --compression av1 --effort 2
vips jxlsave "$WORK/8.v" "$WORK/photo-8.jxl" --Q 85
vips jxlsave "$WORK/16.v" "$WORK/photo-16.jxl" --Q 85
rm "$WORK/8.v" "$WORK/16.v"

printf '%-16s %12s %14s\n' photo "peak RSS MB" "to open MB"
for photo in "$WORK"/photo*; do
    rm -rf "$WORK/out"
    peak=$( { /usr/bin/time -f %M "$CLI" --red 10 --jobs 1 --quiet --output "$WORK/out" "$photo" >/dev/null; } 2>&1 | tail -1)
    open=$("$OPEN" "$photo" own | tail -1)
    printf '%-16s %12d %14d\n' "$(basename "$photo")" $((peak / 1024)) $((open / 1048576))
done
