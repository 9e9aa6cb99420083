#!/bin/sh
# Rebuilds resources/appIcon.png, the About box's picture, from its source:
# the Mars landscape panorama that Debian's package stellarium-data ships as
#   /usr/share/stellarium/landscapes/mars/mars.png
# ("Husband Hill Summit" panorama, NASA/JPL-Caltech/Cornell & Michael Smith;
# see resources/appIcon-NOTICE.txt for the licence and the changes).
#
# Usage: scripts/make-about-picture.sh [output.png]
# Uses the installed file when stellarium-data is installed; otherwise it
# fetches the package with apt-get download and unpacks only that file, so
# the 390 MB package need not be installed. Needs ImageMagick (convert).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$here/resources/appIcon.png}
member=usr/share/stellarium/landscapes/mars/mars.png
# The file this adaptation was made from (stellarium-data 0.22.2-1, Debian 12).
expected_sha256=c9f2fece30a6839dbb7ff15b4224940646539d41e5487a61b778dda0f6751f5a

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

if [ -f "/$member" ]; then
    source="/$member"
else
    echo "stellarium-data is not installed: fetching the package to unpack $member"
    (cd "$work" && apt-get download stellarium-data >/dev/null)
    dpkg-deb --fsys-tarfile "$work"/stellarium-data_*.deb | tar -x -C "$work" "./$member"
    source="$work/$member"
fi

actual_sha256=$(sha256sum "$source" | cut -d' ' -f1)
if [ "$actual_sha256" != "$expected_sha256" ]; then
    echo "warning: $source differs from the file the picture was made from;" >&2
    echo "         the crop below may no longer frame the same view" >&2
fi

# 1. A 600 x 600 square of the 2048 x 1024 equirectangular panorama: the
#    horizon near the top (the source's sky is transparent), the ground with
#    its rocks in the middle, part of the rover's deck at the bottom.
# 2. Reduced to 512 x 512.
# 3. A soft round mask multiplied into the alpha channel: opaque inside 72 %
#    of the radius, fading smoothly to nothing at the edge, so that the
#    picture melts into the About box's dark background and leaves the texts
#    beside its right edge on plain dark blue. (fx reserves single letters
#    such as t, hence the doubled names.)
# 4. Written as 8-bit RGBA, not interlaced, without time stamps or other
#    metadata, so the same input gives the same bytes.
convert "$source" -crop 600x600+800+370 +repage \
    -filter Lanczos -resize 512x512 \
    \( +clone -alpha extract \) \
    \( -size 512x512 xc:black \
       -fx 'rr = hypot(i - 255.5, j - 255.5) / 256; ss = min(max((rr - 0.72) / 0.28, 0), 1); 1 - ss * ss * (3 - 2 * ss)' \) \
    \( -clone 1 -clone 2 -compose multiply -composite \) \
    -delete 1,2 -alpha off -compose copy_opacity -composite \
    -strip -interlace none \
    -define png:color-type=6 -define png:bit-depth=8 \
    -define png:exclude-chunks=date,time \
    "PNG32:$output"

identify -format '%f: %wx%h, %[channels], %[bit-depth]-bit, interlace %[interlace]\n' "$output"
