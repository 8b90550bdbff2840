#!/usr/bin/env bash
# Usage: perf/soak_service.sh MINUTES [BUILD_DIR]     (default build/default)
#        perf/soak_service.sh --check [BUILD_DIR]     (one minute, a sample every 10 s)
#
# talmeric-service under a steady mixed load for MINUTES: it starts the service on a
# free loopback port with the default stores (counts and results in SQLite, presence in
# memory) on a database that already holds SOAK_SEED generated results (default 20000,
# perf/results_seed), as the store of a service that has run for a while: SQLite's page
# caches (2 MB a connection) are full from the start, so what grows after the warm-up is
# the service's own. It drives it with perf/soak_load.py at a fixed rate
# (SOAK_RATE requests a second, default 40, over SOAK_CONNECTIONS connections, default 4:
# hit counts, presence pages and polls, results pages, one stored result a second, from
# ever new client addresses; see soak_load.py). At the start and at each minute it
# prints the service's resident memory (RSS) and its anonymous part, its open
# descriptors (all, and those that are not accepted client connections: the ones that
# must not grow), the p50/p99/max latency of the minute's requests, the counts and
# results answered, and the machine's load average. At the end it stops the service
# (SIGTERM: it finishes what is in flight) and sets what the store holds against what
# was answered: every hit answered 200 is in the stored total, every result answered 201
# is stored.
#
# After a warm-up (5 minutes or a tenth of the run, at most half of it) it fits a line to
# each figure and prints its growth per hour, and a verdict per goal:
#   memory flat       RSS grows less than 1 MB an hour (each result stored adds about
#                     100 bytes to the pages' index by design: 0.36 MB an hour at one a
#                     second); the trend of its anonymous part (heap and stacks, without
#                     the library pages) is printed beside it
#   descriptors flat  the descriptors other than client connections: the lowest count of
#                     the last third of the span is not above the lowest of its first third
#                     (a leak raises the floor; a descriptor open for a moment does not)
#   p99 flat          the median p99 of the last third of the span is at most 1.5 x that of
#                     its first third, plus 1 ms
#   nothing lost      no acknowledged hit or result is missing from the store
# Exit code 1 when a goal is not met or the load saw failed answers (--check: only when
# the run itself failed).
set -euo pipefail
cd "$(dirname "$0")/.."
. perf/soak_trend.sh

soak_arguments soak_service "$@"
build=${2:-build/default}
rate=${SOAK_RATE:-40}
connections=${SOAK_CONNECTIONS:-4}
counter_id=35001
service="$build/server/talmeric-service"
sample="$build/perf/process_tree_sample"
seed="$build/perf/results_seed"
seeded=${SOAK_SEED:-20000}
for binary in "$service" "$sample" "$seed"; do
  [ -x "$binary" ] || {
    echo "no $binary: cmake --build --preset default --target talmeric-service process_tree_sample" \
      "results_seed" >&2
    exit 1
  }
done
for tool in python3 sqlite3; do
  command -v "$tool" >/dev/null || { echo "soak_service: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/soak_service.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$seed" "$work/service.sqlite3" "$seeded" >/dev/null
"$service" --port 0 --database "$work/service.sqlite3" --counter-id "$counter_id" \
  >"$work/out" 2>"$work/err" &
pid=$!
port=
for _ in $(seq 1 600); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "soak_service: the service did not start" >&2; cat "$work/err" >&2; exit 1; }

echo "talmeric-service on port $port, $seeded results stored before the start; load: $rate requests/s over $connections connections" \
  "for $((seconds / 60)) min, a sample every $interval s"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %9s %9s %5s %5s %6s %8s %8s %8s %8s %8s %6s\n' \
  "min" "RSS MB" "anon MB" "fds" "held" "req" "p50 ms" "p99 ms" "max ms" "counted" "stored" "load"

# field NAME FIGURES: the value after NAME in a line of process_tree_sample.
field() { awk -v k="$1" '{ for (i = 1; i < NF; i += 2) if ($i == k) print $(i + 1) }' <<<"$2"; }

# One row: the service sampled now, beside the load's figures of the interval.
row() {
  local t=$1 requests=$2 p50=$3 p99=$4 max=$5 counted=$6 acked=$7 figures rss anon fds conns
  figures=$("$sample" "$pid" --connections-on "$port") ||
    { echo "soak_service: the service has gone" >&2; exit 1; }
  rss=$(field rss_kb "$figures")
  anon=$(field own_pss_kb "$figures")
  fds=$(field fds "$figures")
  conns=$(field connections "$figures")
  echo "$t $rss $fds $((fds - conns)) $p99 $requests $anon" >>"$work/samples"
  printf '%6.1f %9.1f %9.1f %5d %5d %6d %8s %8s %8s %8d %8d %6s\n' "$(awk -v t="$t" 'BEGIN { print t / 60 }')" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$(awk -v k="$anon" 'BEGIN { print k / 1024 }')" "$fds" "$((fds - conns))" "$requests" \
    "$p50" "$p99" "$max" "$counted" "$acked" "$(cut -d' ' -f1 /proc/loadavg)"
}
row 0 0 - - - 0 0

counted=0
acked=0
# Each interval line of the load is a row, printed as it comes.
while read -r line; do
  # shellcheck disable=SC2086 # the line is words separated by spaces
  set -- $line
  case $1 in
    interval)
      counted=$((counted + ${14}))
      acked=$((acked + ${16}))
      [ "$6" = 0 ] || echo "  ($6 answers not as expected in this interval)"
      row "$2" "$4" "$8" "${10}" "${12}" "$counted" "$acked"
      ;;
    *) echo "$line" >>"$work/totals" ;;
  esac
done < <(python3 perf/soak_load.py --port "$port" --seconds "$seconds" --interval "$interval" \
  --rate "$rate" --connections "$connections" --counter-id "$counter_id" \
  --acked-file "$work/acked" 2>"$work/load.err")
wait $! || { echo "soak_service: the load ended with an error" >&2; cat "$work/load.err" >&2; exit 1; }
[ -s "$work/totals" ] || { echo "soak_service: the load printed no totals" >&2; cat "$work/load.err" >&2; exit 1; }
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/totals"

kill -TERM "$pid"
wait "$pid" || { echo "soak_service: the service did not stop cleanly" >&2; exit 1; }
pid=

# Stored against answered.
totals=$(head -n 1 "$work/totals")
requests=$(field requests "total $totals")
errors=$(field errors "total $totals")
counted_total=$(field counted "total $totals")
acked_total=$(field acked "total $totals")
late=$(field late "total $totals")
sent=$(field sent "total $totals")
stored_uses=$(sqlite3 "$work/service.sqlite3" "SELECT coalesce(max(uses), 0) FROM total_uses WHERE id = '$counter_id'")
sqlite3 "$work/service.sqlite3" "SELECT id FROM results" | sort >"$work/stored"
sort "$work/acked" >"$work/acked.sorted"
stored_results=$(($(wc -l <"$work/stored") - seeded))
missing_results=$(comm -23 "$work/acked.sorted" "$work/stored" | wc -l)
lost_uses=$((counted_total > stored_uses ? counted_total - stored_uses : 0))
echo "hits answered 200: $counted_total; stored total: $stored_uses; lost: $lost_uses"
echo "results answered 201: $acked_total; stored in the run: $stored_results; acknowledged and missing: $missing_results"
echo "requests sent: $sent; answered: $requests; not as expected: $errors;" \
  "waited over 100 ms for a connection: $late"

# Trends after the warm-up.
warmup=$(soak_warmup "$seconds")
read -r rss_slope rss_first rss_last n <<<"$(soak_fit "$work/samples" 2 "$warmup")"
read -r anon_slope anon_first anon_last _ <<<"$(soak_fit "$work/samples" 7 "$warmup")"
read -r held_slope held_first held_last _ <<<"$(soak_fit "$work/samples" 4 "$warmup")"
read -r p99_slope _ _ _ <<<"$(soak_fit "$work/samples" 5 "$warmup")"
p99_first=$(soak_third "$work/samples" 5 "$warmup" first median)
p99_last=$(soak_third "$work/samples" 5 "$warmup" last median)
held_low_first=$(soak_third "$work/samples" 4 "$warmup" first min)
held_low_last=$(soak_third "$work/samples" 4 "$warmup" last min)
span_h=$(awk -v s="$seconds" -v w="$warmup" 'BEGIN { print (s - w) / 3600 }')
echo
echo "after the warm-up ($((warmup / 60)) min $((warmup % 60)) s; $n samples):"
awk -v s="$rss_slope" -v a="$rss_first" -v b="$rss_last" 'BEGIN {
  printf "  RSS: %+.2f MB an hour (%.1f MB to %.1f MB)\n", s / 1024, a / 1024, b / 1024 }'
awk -v s="$anon_slope" -v a="$anon_first" -v b="$anon_last" 'BEGIN {
  printf "  anonymous memory: %+.2f MB an hour (%.1f MB to %.1f MB)\n", s / 1024, a / 1024, b / 1024 }'
awk -v s="$held_slope" -v a="$held_first" -v b="$held_last" -v h="$span_h" 'BEGIN {
  printf "  descriptors other than client connections: %+.2f an hour, %+.2f over the span (%d to %d)\n", s, s * h, a, b }'
echo "  lowest of them in the first third of the span: $held_low_first, in the last third: $held_low_last"
awk -v s="$p99_slope" -v a="$p99_first" -v b="$p99_last" 'BEGIN {
  printf "  p99: %+.2f ms an hour; median of the first third %.2f ms, of the last third %.2f ms\n", s, a, b }'

met() { if [ "$1" = 1 ]; then echo met; else echo "NOT met"; fi; }
memory_ok=$(awk -v s="$rss_slope" 'BEGIN { print (s / 1024 < 1) ? 1 : 0 }')
fds_ok=$(awk -v a="$held_low_first" -v b="$held_low_last" 'BEGIN { print (b <= a) ? 1 : 0 }')
p99_ok=$(awk -v a="$p99_first" -v b="$p99_last" 'BEGIN { print (b <= 1.5 * a + 1) ? 1 : 0 }')
lost_ok=$([ "$lost_uses" = 0 ] && [ "$missing_results" = 0 ] && echo 1 || echo 0)
suffix=
[ "$check" = yes ] && suffix=" (a one-minute check: too short to judge)"
echo
awk -v s="$rss_slope" -v a="$anon_slope" -v v="$(met "$memory_ok")" -v x="$suffix" 'BEGIN {
  printf "goal service memory flat (RSS growth < 1 MB an hour): %s (%+.2f MB an hour; anonymous %+.2f)%s\n", v, s / 1024, a / 1024, x }'
awk -v s="$held_slope" -v h="$span_h" -v a="$held_low_first" -v b="$held_low_last" -v v="$(met "$fds_ok")" -v x="$suffix" 'BEGIN {
  printf "goal service descriptors flat: %s (lowest %d in the first third, %d in the last; fitted %+.2f over the span)%s\n", v, a, b, s * h, x }'
awk -v a="$p99_first" -v b="$p99_last" -v v="$(met "$p99_ok")" -v x="$suffix" 'BEGIN {
  printf "goal service p99 flat (last third <= 1.5 x first third + 1 ms): %s (%.2f ms to %.2f ms)%s\n", v, a, b, x }'
echo "goal nothing lost: $(met "$lost_ok") (hits $counted_total answered, $stored_uses stored;" \
  "results $acked_total acknowledged, $stored_results stored, $missing_results missing)"

if [ "$check" = yes ]; then
  [ "$requests" -gt 0 ] && [ "$lost_ok" = 1 ] && [ "$errors" = 0 ] && exit 0
  exit 1
fi
[ "$memory_ok$fds_ok$p99_ok$lost_ok" = 1111 ] && [ "$errors" = 0 ]
