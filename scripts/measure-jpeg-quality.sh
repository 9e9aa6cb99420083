#!/usr/bin/env bash
# How a re-compressed camera JPEG comes out: its size against its source's
# (of the coded picture, metadata left out),
# and how close it is to the ideal shifted picture (PSNR against the source
# decoded and shifted exactly), beside the quality-85, 4:2:0 copy the
# program wrote before a copy kept its source's tables (cjpeg -quality 85
# -dct int -optimize of the ideal picture, which is that file).
#
#   scripts/measure-jpeg-quality.sh [BUILD_DIR] [JPEG...]   (default: build)
#
# Without JPEGs it takes the photos of Debian's plasma-workspace-wallpapers
# (the largest of each) and exiftool's test images (/work/exiftool-t or
# EXIFTOOL_IMAGES) coded at quality 90 to 98, as ImageMagick estimates it.
# RED, GREEN and BLUE (percentages, default 10, -5, 3) set the shift.
set -euo pipefail

# shellcheck source=bench-figures.sh
. "$(dirname "$0")/bench-figures.sh"

build_dir=${1:-build}
shift || true
cli="$build_dir/ochrella-cli"
[[ -x "$cli" ]] || { echo "no ochrella-cli in $build_dir (build it first)" >&2; exit 1; }
for tool in djpeg cjpeg vips compare identify; do
    command -v $tool > /dev/null || { echo "$tool is missing (libjpeg-turbo-progs, libvips-tools, imagemagick)" >&2; exit 1; }
done

photos=("$@")
if (( ${#photos[@]} == 0 )); then
    for folder in /usr/share/wallpapers/*/contents/images "${EXIFTOOL_IMAGES:-/work/exiftool-t/t/images}"; do
        [[ -d "$folder" ]] || continue
        if [[ "$folder" == /usr/share/wallpapers/* ]]; then
            candidates=$(ls -S "$folder"/*.jpg 2> /dev/null | head -1 || true)
        else
            candidates=$(ls "$folder"/*.jpg 2> /dev/null || true)
        fi
        for f in $candidates; do
            read -r q w h < <(identify -format '%Q %w %h\n' "$f[0]" 2> /dev/null || echo "0 0 0")
            if (( q >= 90 && q <= 98 && w >= 64 && h >= 64 )); then photos+=("$f"); fi
        done
    done
fi
(( ${#photos[@]} > 0 )) || { echo "no photos (install plasma-workspace-wallpapers)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ochrella-cli's rule: clamp(int(v + p / 100 x 255)), truncated toward
# zero, which for these percentages is v plus a whole offset.
red=${RED:-10} green=${GREEN:--5} blue=${BLUE:-3}
offsets=$(awk -v r=$red -v g=$green -v b=$blue 'function f(x) { return (x < 0) ? -int(-x) - ((x != int(x)) ? 1 : 0) : int(x) }
                                               BEGIN { printf "%d %d %d", f(r / 100 * 255), f(g / 100 * 255), f(b / 100 * 255) }')

psnr() { { compare -metric PSNR "$1" "$2" null: 2>&1 || true; } | awk '{ print $1 }'; }
# The bytes of the coded picture: the file less its APPn and COM segments
# (metadata, which a copy carries but need not carry at the same size).
picture_size() {
    python3 - "$1" << 'PY'
import sys
data = open(sys.argv[1], "rb").read()
at, skipped = 2, 0
while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] != 0xDA:
    length = int.from_bytes(data[at + 2:at + 4], "big")
    if 0xE0 <= data[at + 1] <= 0xEF or data[at + 1] == 0xFE:
        skipped += 2 + length
    at += 2 + length
print(len(data) - skipped)
PY
}
size() { stat -c %s "$1"; }
export VIPS_WARNING=0

printf "%-28s %7s %9s | %-22s | %-22s\n" photo quality picture "copy now: size, PSNR" "quality 85: size, PSNR"
worst_size=0 short=0
for photo in "${photos[@]}"; do
    name=$(basename "$(dirname "$(dirname "$(dirname "$photo")")")")/$(basename "$photo")
    [[ "$photo" == /usr/share/wallpapers/* ]] || name=$(basename "$photo")
    cp "$photo" "$work/source.jpg"
    # The picture upright as the program shows it, then shifted.
    vips autorot "$work/source.jpg" "$work/upright.v" 2> /dev/null
    vips colourspace "$work/upright.v" "$work/rgb.v" srgb   # a grey source as the RGB it is saved as
    vips linear "$work/rgb.v" "$work/ideal.v" "1 1 1" "$offsets" --uchar
    vips copy "$work/ideal.v" "$work/ideal.ppm"
    "$cli" --red $red --green $green --blue $blue --output "$work" --overwrite --quiet "$work/source.jpg" 2> /dev/null
    cjpeg -quality 85 -dct int -optimize -outfile "$work/q85.jpg" "$work/ideal.ppm"
    djpeg -pnm -outfile "$work/now.ppm" "$work/source_adjusted.jpg"
    djpeg -pnm -outfile "$work/q85.ppm" "$work/q85.jpg"
    now=$(psnr "$work/ideal.ppm" "$work/now.ppm") before=$(psnr "$work/ideal.ppm" "$work/q85.ppm")
    source_bytes=$(picture_size "$photo")
    r=$(ratio "$(picture_size "$work/source_adjusted.jpg")" "$source_bytes")
    printf "%-28s %7s %9d | %5s x, %6.2f dB | %5s x, %6.2f dB\n" "$name" "Q$(identify -format '%Q' "$photo[0]" 2> /dev/null)" \
           "$source_bytes" "$r" "$now" "$(ratio "$(picture_size "$work/q85.jpg")" "$source_bytes")" "$before"
    # A picture of a few thousand pixels is mostly its Huffman tables (which
    # a copy optimises): the size goal is for photographs.
    read -r w h < <(identify -format '%w %h\n' "$photo[0]" 2> /dev/null)
    (( w * h >= 256 * 256 )) && worst_size=$(awk -v r="$r" -v w="$worst_size" 'BEGIN { d = (r > 1) ? r - 1 : 1 - r; print (d > w) ? d : w }')
    if awk -v a="$now" -v b="$before" 'BEGIN { exit !(a < b) }'; then short=$((short + 1)); fi
done
echo
echo "largest size difference from the source (photos of 256 x 256 and more): $(awk -v w="$worst_size" 'BEGIN { printf "%.1f %%", 100 * w }')" \
     "$(awk -v w="$worst_size" 'BEGIN { print (w <= 0.10) ? "(goal <= 10 % meets)" : "(goal <= 10 % MISSES)" }')"
echo "copies less close than the quality-85 copy: $short of ${#photos[@]} $( (( short == 0 )) && echo '(goal 0 meets)' || echo '(goal 0 MISSES)')"
