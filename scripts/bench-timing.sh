# Sourced by the benchmark scripts (bash): wall times gathered per label in
# times[LABEL] by `time_one LABEL COMMAND...`, and the figures of
# bench-figures.sh. The timing file goes when the script ends.
declare -A times
bench_timing_file=$(mktemp)
trap 'rm -f "$bench_timing_file"' EXIT

time_one() {
    local label=$1; shift
    sync
    /usr/bin/time -o "$bench_timing_file" -f "%e" "$@"
    times[$label]+="$(cat "$bench_timing_file") "
}

# shellcheck source=bench-figures.sh
. "$(dirname "${BASH_SOURCE[0]}")/bench-figures.sh"
