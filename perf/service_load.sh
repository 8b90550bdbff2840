#!/usr/bin/env bash
# Usage: perf/service_load.sh PATH_TO_TALMERIC_SERVICE [SECONDS] [THREADS] [CONNECTIONS]
#
# Load on the hit counter: starts talmeric-service on a free loopback port with a fresh
# database, sends warm-up hits, drives /count/count.asp with wrk for a bounded time, stops
# the service (it finishes what is in flight), and compares the stored total with the
# number of answered hits. Prints requests per second and whether any hit was lost.
#
# wrk stops reading at the deadline: hits then in flight (at most one per connection) are
# counted by the service but not by wrk, so the stored total may exceed the answered hits
# by up to CONNECTIONS. A stored total below the answered hits means lost counts.
set -euo pipefail

binary=${1:?usage: $0 PATH_TO_TALMERIC_SERVICE [SECONDS] [THREADS] [CONNECTIONS]}
seconds=${2:-10}
threads=${3:-2}
connections=${4:-16}
warmup=50
id=load

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$binary" --port 0 --database "$work/counts.sqlite3" --counter-id "$id" >"$work/out" 2>"$work/err" &
pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/out")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "service_load: the service did not start" >&2
  cat "$work/err" >&2
  exit 1
fi
url="http://127.0.0.1:$port/count/count.asp?id=$id&sx=1&ys=9"

for _ in $(seq 1 "$warmup"); do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$url")
  [ "$code" = 200 ] || { echo "service_load: warm-up hit answered $code" >&2; exit 1; }
done

wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$url" >"$work/wrk"
cat "$work/wrk"

kill -TERM "$pid"
wait "$pid" || { echo "service_load: the service did not stop cleanly" >&2; exit 1; }
pid=

requests=$(sed -n 's/^ *\([0-9]*\) requests in .*/\1/p' "$work/wrk")
failed=$(sed -n 's/^ *Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p' "$work/wrk")
rate=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$work/wrk")
failed=${failed:-0}
answered=$((requests - failed + warmup))
stored=$(sqlite3 "$work/counts.sqlite3" "SELECT uses FROM total_uses WHERE id = '$id'")
stored_today=$(sqlite3 "$work/counts.sqlite3" "SELECT sum(uses) FROM daily_uses WHERE id = '$id'")

lost=0
[ "$stored" -lt "$answered" ] && lost=$((answered - stored))
in_flight=$((stored - answered))
[ "$in_flight" -lt 0 ] && in_flight=0

echo
echo "requests/s:            $rate"
echo "answered 200:          $answered (wrk $((requests - failed)) + warm-up $warmup); refused: $failed"
echo "stored total:          $stored (daily rows: $stored_today)"
echo "in flight at deadline: $in_flight (at most $connections)"
echo "lost:                  $lost"

if [ "$lost" -ne 0 ] || [ "$in_flight" -gt "$connections" ] || [ "$failed" -ne 0 ] ||
   [ "$stored" != "$stored_today" ]; then
  echo "service_load: FAILED" >&2
  exit 1
fi
echo "service_load: no count lost"
