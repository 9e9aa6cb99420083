#!/usr/bin/env bash
# A lossy JPEG XL saved again: how long ochrella-cli takes, how large each
# copy comes out against its source, on photos another program saved (vips
# jxlsave at its quality 85, from plasma-workspace-wallpapers' largest camera
# JPEGs, 4 to 6.4 MP) and a 24 MP one (ImageMagick plasma with grain, as
# scripts/bench-cli.sh makes its photos). Give two build folders to compare
# them side by side (an older build against this one).
#
#   scripts/bench-jxl-resave.sh [BUILD_DIR [OTHER_BUILD_DIR]]   (default: build, a Release build)
#
# BENCH_ROUNDS (default 3) sets how often each run is timed; the figures are
# medians of the whole folder's wall time and processor time (user and
# system: the steadier figure on a busy machine), one job (--jobs 1).
set -euo pipefail

builds=("${1:-build}")
[[ $# -ge 2 ]] && builds+=("$2")
for b in "${builds[@]}"; do
    [[ -x "$b/ochrella-cli" ]] || { echo "no ochrella-cli in $b (build it first)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }
command -v vips > /dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
[[ -d /usr/share/wallpapers ]] || { echo "plasma-workspace-wallpapers is missing" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-3}
work="${builds[0]}/bench-jxl-resave"
mkdir -p "$work/photos"

for name in Kite Autumn BytheWater ColdRipple EveningGlow FallenLeaf PastelHills; do
    jxl="$work/photos/$name.jxl"
    [[ -s "$jxl" ]] && continue
    jpeg=$(ls -S /usr/share/wallpapers/$name/contents/images/*.jpg | head -1)
    vips jxlsave "$jpeg" "$jxl" --Q 85 2> /dev/null
done
if [[ ! -s "$work/photos/plasma24.jxl" ]]; then
    convert -size 1500x1000 -seed 5 plasma:fractal -resize '6000x4000!' -attenuate 0.33 +noise Gaussian -depth 8 "$work/plasma24.png"
    vips jxlsave "$work/plasma24.png" "$work/photos/plasma24.jxl" --Q 85
fi

for b in "${builds[@]}"; do
    times=() cpu=()
    for ((i = 0; i < rounds; i++)); do
        rm -rf "$work/out"
        /usr/bin/time -o "$work/time" -f "%e %U %S" \
            "$b/ochrella-cli" --red 10 --green -5 --blue 3 --jobs 1 --quiet --output "$work/out" "$work/photos"
        read -r wall user system < "$work/time"
        times+=("$wall")
        cpu+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')")
    done
    median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
    echo "$b: $(median "${times[@]}") s, $(median "${cpu[@]}") s of processor time for $(ls "$work/photos" | wc -l) photos" \
         "(rounds: ${times[*]} s; ${cpu[*]} s)"
    for jxl in "$work/photos"/*.jxl; do
        name=$(basename "$jxl" .jxl)
        printf '  %s %.2f' "$name" "$(awk -v a="$(stat -c %s "$work/out/${name}_adjusted.jxl")" -v b="$(stat -c %s "$jxl")" 'BEGIN { print a / b }')"
    done
    echo
done
