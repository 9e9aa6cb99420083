#!/bin/sh
# Runs every fuzz target over its committed corpus fuzz/corpus/<Target>.
# With SECONDS > 0 each target then fuzzes for that long, adding finds to a
# scratch corpus (not to the committed one).
#
# The decoders' targets hold each photo to a memory limit of 1 GB (see
# fuzz/DecoderFuzzing.h): no single allocation may be larger, and the
# resident size may exceed it only by AddressSanitizer's own share (its
# quarantine of freed blocks, 256 MB, and its shadow memory).
set -eu
memory_limit_mb=1024
rss_limit_mb=$((memory_limit_mb + 512))
build_dir="$1"
seconds="${2:-0}"
root="$(cd "$(dirname "$0")/.." && pwd)"
status=0
found=0
for target in "$build_dir"/*Fuzzer; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    found=1
    name="$(basename "$target")"
    corpus="$root/fuzz/corpus/$name"
    [ -d "$corpus" ] || { echo "no corpus for $name" >&2; status=1; continue; }
    echo "== replaying $name over $(ls "$corpus" | wc -l) inputs"
    ASAN_OPTIONS=detect_leaks=1 "$target" -rss_limit_mb=$rss_limit_mb -malloc_limit_mb=$memory_limit_mb -timeout=10 "$corpus"/* || status=1
    if [ "$seconds" -gt 0 ]; then
        scratch="$build_dir/corpus-$name"
        mkdir -p "$scratch"
        echo "== fuzzing $name for $seconds s"
        "$target" -max_total_time="$seconds" -rss_limit_mb=$rss_limit_mb -malloc_limit_mb=$memory_limit_mb -timeout=10 \
            -print_final_stats=1 "$scratch" "$corpus" || status=1
    fi
done
[ $found = 1 ] || { echo "no fuzz targets in $build_dir" >&2; exit 1; }
exit $status
