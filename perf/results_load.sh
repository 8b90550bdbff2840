#!/usr/bin/env bash
# Usage: perf/results_load.sh PATH_TO_TALMERIC_SERVICE PATH_TO_RESULTS_SEED [COUNT] [SECONDS]
#
# The results pages with many stored results: fills a fresh database with COUNT generated
# results (default 1,000,000), starts talmeric-service on it (timing how long it takes to
# read them in), and drives each page with wrk (2 threads, 8 connections) for SECONDS
# (default 10): /healthz as the yardstick (no work), /results, /results filtered by model
# text and dates, /results/ID and /results.json. Prints the p50/p99 latency of each and
# the ratio of each p99 to the yardstick's, and the time of filtered pages asked for the
# first time (a repeated page is kept until the next result comes in). Goal: /results p99
# < 50 ms.
set -euo pipefail
. "$(dirname "$0")/wrk_pages.sh"

service=${1:?usage: $0 PATH_TO_TALMERIC_SERVICE PATH_TO_RESULTS_SEED [COUNT] [SECONDS]}
seed=${2:?usage: $0 PATH_TO_TALMERIC_SERVICE PATH_TO_RESULTS_SEED [COUNT] [SECONDS]}
count=${3:-1000000}
seconds=${4:-10}

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "seeding $count results..."
start=$(date +%s.%N)
last_id=$("$seed" "$work/service.sqlite3" "$count")
echo "seeded in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

start=$(date +%s.%N)
"$service" --port 0 --database "$work/service.sqlite3" >"$work/out" 2>"$work/err" &
pid=$!
port=
for _ in $(seq 1 1200); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/out")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "results_load: the service did not start" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "service read the results and listened after $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
echo "service memory (RSS): $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
base="http://127.0.0.1:$port"

# Pages made afresh (each query shows something new, so no page made before is reused;
# an unknown parameter would not do: pages are kept by what they show): filtered pages,
# one pass over every result in memory, first by a date range that holds every result.
fresh() {
  for m in $(seq 1 20); do
    curl -s -o /dev/null -w '%{time_total}\n' "$base$1$(printf %02d "$m")"
  done | sort -n | awk -v what="$2" '{ t[NR] = $1 * 1000 } END {
    printf "%-40s median %6.1f ms, slowest %6.1f ms\n", what, t[int((NR + 1) / 2)], t[NR] }'
}
fresh "/results?to=2099-12-" "fresh /results, all dates (20 queries):"
fresh "/results?from=2025-06-01&model=model%20" "fresh filtered /results (20 queries):"
echo

wrk_header 44
for path in /healthz /results "/results?model=model%201&from=2025-01-01&to=2026-12-31&sort=best" \
  "/results/$last_id" "/results.json?page=3"; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$base$path")
  [ "$code" = 200 ] || { echo "results_load: $path answered $code" >&2; exit 1; }
  wrk_row 44 results_load "$base$path" "$path"
  [ "$path" = /results ] && results_p99=$wrk_p99
done

kill -TERM "$pid"
wait "$pid" || true
pid=

echo
if awk -v p="$results_p99" 'BEGIN { exit !(p < 50) }'; then
  echo "goal /results p99 < 50 ms: met ($results_p99 ms)"
else
  echo "goal /results p99 < 50 ms: NOT met ($results_p99 ms)"
  exit 1
fi
