# Sourced by the benchmark scripts (bash): wall times gathered per label in
# times[LABEL] by `time_one LABEL COMMAND...`, and `median` of the numbers
# on its standard input. The timing file goes when the script ends.
declare -A times
bench_timing_file=$(mktemp)
trap 'rm -f "$bench_timing_file"' EXIT

time_one() {
    local label=$1; shift
    sync
    /usr/bin/time -o "$bench_timing_file" -f "%e" "$@"
    times[$label]+="$(cat "$bench_timing_file") "
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
