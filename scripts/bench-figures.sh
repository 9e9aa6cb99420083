# Sourced by the benchmark scripts (bash): the figures they print.
#   median     the median of the numbers on standard input
#   ratio A B  A / B to two places
#   verdict V G  "meets" when V is at most the goal G, else "MISSES"
#   verdict_at_least V G  "meets" when V is at least G
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "meets" : "MISSES" }'; }
verdict_at_least() { awk -v v="$1" -v g="$2" 'BEGIN { print (v >= g) ? "meets" : "MISSES" }'; }
