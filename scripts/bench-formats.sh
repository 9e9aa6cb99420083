#!/usr/bin/env bash
# The formats' open-shift-save against vips, each in one run of its own:
# a 24 MP 16-bit TIFF (scripts/bench-tiff.sh), a 12 MP HEIC and AVIF
# (scripts/bench-heif.sh), a 24 MP WebP (scripts/bench-webp.sh).
#
#   scripts/bench-formats.sh [BUILD_DIR]        (default: build, a Release build)
set -euo pipefail
here=$(dirname "$0")
"$here/bench-tiff.sh" "$@"
echo
"$here/bench-heif.sh" "$@"
echo
"$here/bench-webp.sh" "$@"
