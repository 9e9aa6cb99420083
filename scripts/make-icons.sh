#!/bin/sh
# Makes the desktop icons (hicolor theme, 48, 128 and 256 px) from the About
# picture, resources/appIcon.png (see resources/appIcon-NOTICE.txt for its
# source and licence, which the icons share). Needs ImageMagick (convert).
#
# Usage: scripts/make-icons.sh
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
source="$here/resources/appIcon.png"

for size in 48 128 256; do
    folder="$here/desktop/icons/hicolor/${size}x${size}/apps"
    mkdir -p "$folder"
    # No time stamps or other chunks that would change the file on every run.
    convert "$source" -filter Lanczos -resize "${size}x${size}" -strip \
        -define png:exclude-chunks=date,time "$folder/ochrella.png"
done
