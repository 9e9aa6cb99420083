#!/bin/sh
# Installs the Debian packages the build, the program and the tests need.
# Does nothing when everything is present; uses sudo when not run as root.
set -eu

PACKAGES="build-essential cmake pkg-config make
juce-modules-source libpng-dev libjpeg-dev libgif-dev zlib1g-dev libtiff-dev libwebp-dev libexiv2-dev libjxl-dev libjemalloc-dev
libheif-dev liblcms2-dev
libfreetype-dev libfontconfig1-dev fonts-dejavu-core libx11-dev libxext-dev
libxrandr-dev libxinerama-dev libxcursor-dev
zenity x11-utils dpkg-dev"

if [ "${1:-}" = "--test" ]; then
    PACKAGES="$PACKAGES libgtest-dev libbenchmark-dev xvfb openbox xdotool x11-utils
imagemagick python3 python3-gi gir1.2-gtk-3.0 clang-14 libclang-rt-14-dev xclip
exiv2 libimage-exiftool-perl icc-profiles-free libjpeg-turbo-progs desktop-file-utils
libvips-tools time lintian appstream bash-completion parallel groff-base libtiff-tools webp
golang-golang-x-image-dev libjxl-tools libjxl-testdata libheif-examples golang-go4-dev libsdl2-image-tests
plasma-workspace-wallpapers clang-format-14 colord-data argyll-ref golang-github-rwcarlsen-goexif-dev"
fi

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have stale or empty package lists.
$SUDO apt-get install -y --no-install-recommends $missing || {
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends $missing
}
