#!/bin/sh
# Fuzzes the metadata path with exiv2 itself instrumented, so that libFuzzer's
# coverage reaches into the library that parses the metadata (the system's
# libexiv2 is not instrumented: `make fuzz` replays and fuzzes only through
# the program's own coverage).
#
#   scripts/fuzz-with-instrumented-exiv2.sh [SECONDS] [BUILD_DIR]
#
# Fetches Debian's exiv2 0.27.6 source with apt-get (through a private
# deb-src list, the system's lists untouched), builds it with clang-14 and
# AddressSanitizer into BUILD_DIR/exiv2 (default build-fuzz), builds the fuzz
# targets in BUILD_DIR against it and runs ImageMetadataFuzzer for SECONDS
# (default 1800) at the lowest priority, its finds going to a scratch corpus
# in BUILD_DIR.
set -eu
seconds="${1:-1800}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${2:-$root/build-fuzz}")"
work="$build/exiv2"
prefix="$work/prefix"
jobs="${JOBS:-2}"

if [ ! -f "$prefix/lib/pkgconfig/exiv2.pc" ]; then
    mkdir -p "$work/apt/lists/partial" "$work/src"
    cat > "$work/apt/src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt_options="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$work/apt -o Dir::State::Lists=$work/apt/lists"
    apt-get $apt_options update
    (cd "$work/src" && apt-get $apt_options source exiv2=0.27.6-1)
    source_dir="$work/src/exiv2-0.27.6"
    flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g -O1"
    CC=clang-14 CXX=clang++-14 cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
        -DBUILD_SHARED_LIBS=ON -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_BMFF=ON -DEXIV2_ENABLE_VIDEO=ON \
        -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_BUILD_SAMPLES=OFF \
        -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF \
        -DCMAKE_INSTALL_PREFIX="$prefix"
    nice -n 19 cmake --build "$work/build" -j "$jobs"
    cmake --install "$work/build"
fi

# The fuzz build, with pkg-config finding the instrumented library first.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" CC=clang-14 CXX=clang++-14 \
    cmake -S "$root" -B "$build" -U '*EXIV2*' -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOCHRELLA_FUZZ=ON -DOCHRELLA_TESTS=OFF -DOCHRELLA_BENCH=OFF
nice -n 19 cmake --build "$build" -j "$jobs" --target ImageMetadataFuzzer

scratch="$build/corpus-ImageMetadataFuzzer"
mkdir -p "$scratch"
export LD_LIBRARY_PATH="$prefix/lib"
nice -n 19 "$build/fuzz/ImageMetadataFuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$scratch" "$root/fuzz/corpus/ImageMetadataFuzzer"
