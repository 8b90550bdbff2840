#!/usr/bin/env bash
# Usage: perf/results_postgres_load.sh PATH_TO_TALMERIC_SERVICE [COUNT] [SECONDS]
#
# The results pages of an instance whose results are in PostgreSQL (--database-url),
# while other instances keep storing results: a fresh PostgreSQL on loopback
# (tools/throwaway-server) is filled with COUNT generated result rows (default
# 1,000,000), the service is started on it (timing how long it takes to read them in),
# and, while a writer stores 10 more results a second beside it (as other instances
# would, so that this one reads new rows in every second), /healthz (the yardstick, no
# work), /results and /results.json are driven with wrk (2 threads, 8 connections) for
# SECONDS each (default 10). Prints p50/p99 of each, the ratio of each p99 to the
# yardstick's, and how many of the rows written meanwhile the service had read in.
# Goal: /results p99 < 50 ms.
set -euo pipefail
. "$(dirname "$0")/wrk_pages.sh"

service=${1:?usage: $0 PATH_TO_TALMERIC_SERVICE [COUNT] [SECONDS]}
count=${2:-1000000}
seconds=${3:-10}
pg_bin=${TALMERIC_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}

work=$(mktemp -d)
pid=
writer=
cleanup() {
  [ -n "$writer" ] && kill "$writer" 2>/dev/null && wait "$writer" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  "$(dirname "$0")/../tools/throwaway-server" stop "$work/pg"
  rm -rf "$work"
}
trap cleanup EXIT

url=$("$(dirname "$0")/../tools/throwaway-server" start postgres "$work/pg" | sed -n 's/^url=//p')
[ -n "$url" ] || exit 1
sql() { "$pg_bin/psql" -X -Atq -v ON_ERROR_STOP=1 -d "$url" -c "$1"; }

# Waits for the service's start-up line; its port.
start_service() {
  "$service" --port 0 --database-url "$url" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 3000); do
    port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/out")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "results_postgres_load: the service did not start" >&2
  cat "$work/err" >&2
  exit 1
}
stop_service() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
}

# The service makes its table; the rows are then generated inside PostgreSQL: 200
# models, two years of dates, one in a thousand a very slow machine. The pages read only
# the columns, so the documents are left empty.
start_service
stop_service
echo "seeding $count results..."
start=$(date +%s.%N)
sql "INSERT INTO results(id, submitted_at, processor_model, final_score, document)
     SELECT md5(i::text), extract(epoch FROM now())::bigint - (i * 7919) % 63072000,
            'Generated CPU model ' || (i % 200),
            CASE WHEN i % 1000 = 0 THEN 300 ELSE 3000 + (i % 200) * 150 + (i * 31) % 2000 END,
            '{}'
     FROM generate_series(1::bigint, $count) AS i"
echo "seeded in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

start=$(date +%s.%N)
start_service
echo "service read the results and listened after $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
echo "service memory (RSS): $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
base="http://127.0.0.1:$port"
total() { curl -s "$base/results.json?page_size=1" | sed -n 's/.*"total":\([0-9]*\).*/\1/p'; }
before=$(total)

# Other instances storing results: 10 a second, each its own transaction.
(
  n=0
  while :; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      n=$((n + 1))
      sql "INSERT INTO results(id, submitted_at, processor_model, final_score, document)
           VALUES (md5('new $n'), extract(epoch FROM now())::bigint, 'Generated CPU model 7',
                   5000 + $n % 1000, '{}')"
    done
    sleep 1
  done
) &
writer=$!

wrk_header 28
for path in /healthz /results "/results.json?page=3"; do
  wrk_row 28 results_postgres_load "$base$path" "$path"
  [ "$path" = /results ] && results_p99=$wrk_p99
done

kill "$writer"
wait "$writer" 2>/dev/null || true
writer=
sleep 2
written=$(sql "SELECT count(*) FROM results")
echo "rows written meanwhile: $((written - count)); read in by the service: $(($(total) - before))"
stop_service

echo
if awk -v p="$results_p99" 'BEGIN { exit !(p < 50) }'; then
  echo "goal /results p99 < 50 ms: met ($results_p99 ms)"
else
  echo "goal /results p99 < 50 ms: NOT met ($results_p99 ms)"
  exit 1
fi
