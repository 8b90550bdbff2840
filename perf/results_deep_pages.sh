#!/usr/bin/env bash
# Usage: perf/results_deep_pages.sh PATH_TO_TALMERIC_SERVICE PATH_TO_RESULTS_SEED [COUNT] [SECONDS]
#
# Deep pages of /results.json with many stored results (default 1,000,000): fills a fresh
# database, starts talmeric-service on it (loopback), then for SECONDS each (default 10):
#   1. random first pages (1 to 1000, page_size 100) with wrk (1 thread, 1 connection):
#      the yardstick of a page's cost;
#   2. random deep pages (the last 1000) with wrk, likewise;
#   3. random pages from 1 to the last, while a second wrk times /healthz.
# Each range holds more pages than the service keeps made (256), so nearly every request
# makes its page afresh, in both.
# Prints the p50/p99 of each. Goals: a deep page's p99 within 2 x page 1's, and /healthz
# p99 < 10 ms while deep pages are asked for as fast as one client can.
set -euo pipefail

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

in_ms() {
  awk '{ v = $1; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
         else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } printf "%.2f", v }'
}
percentile() {  # FILE PERCENT
  sed -n "s/^ *$2% *\([0-9.]*[mu]*s\).*/\1/p" "$1" | in_ms
}

echo "seeding $count results..."
"$seed" "$work/service.sqlite3" "$count" >/dev/null
"$service" --port 0 --database "$work/service.sqlite3" >"$work/out" 2>"$work/err" &
pid=$!
port=
for _ in $(seq 1 1200); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "results_deep_pages: the service did not start" >&2; cat "$work/err" >&2; exit 1; }
base="http://127.0.0.1:$port"
pages=$(( (count + 99) / 100 ))

# pages.lua LOW HIGH: random pages from LOW to HIGH.
pages_script() {
  cat >"$work/$1.lua" <<LUA
math.randomseed(os.time())
request = function()
  return wrk.format("GET", "/results.json?page_size=100&page=" .. math.random($2, $3))
end
LUA
}
pages_script first 1 1000
pages_script deep $((pages > 1000 ? pages - 999 : 1)) "$pages"
pages_script any 1 "$pages"

wrk -t1 -c1 -d"${seconds}s" --latency -s "$work/first.lua" "$base" >"$work/first"
wrk -t1 -c1 -d"${seconds}s" --latency -s "$work/deep.lua" "$base" >"$work/deep"
wrk -t1 -c1 -d"${seconds}s" --latency -s "$work/any.lua" "$base" >"$work/deep2" &
deep=$!
wrk -t1 -c1 -d"${seconds}s" --latency "$base/healthz" >"$work/health"
wait "$deep"

first99=$(percentile "$work/first" 99)
deep99=$(percentile "$work/deep" 99)
health99=$(percentile "$work/health" 99)
printf "%-44s %10s %10s %10s\n" what "p50 ms" "p99 ms" "req/s"
row() {
  printf "%-44s %10s %10s %10s\n" "$1" "$(percentile "$2" 50)" "$(percentile "$2" 99)" \
    "$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$2")"
}
row "/results.json pages 1..1000 (yardstick)" "$work/first"
row "/results.json pages $((pages > 1000 ? pages - 999 : 1))..$pages" "$work/deep"
row "pages 1..$pages, beside /healthz" "$work/deep2"
row "/healthz while random pages are asked" "$work/health"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
status=0
if awk -v d="$deep99" -v f="$first99" 'BEGIN { exit !(d <= 2 * f) }'; then
  echo "goal deep page p99 within 2 x a first page's: met ($deep99 ms against $first99 ms)"
else
  echo "goal deep page p99 within 2 x a first page's: NOT met ($deep99 ms against $first99 ms)"
  status=1
fi
if awk -v h="$health99" 'BEGIN { exit !(h < 10) }'; then
  echo "goal /healthz p99 < 10 ms: met ($health99 ms)"
else
  echo "goal /healthz p99 < 10 ms: NOT met ($health99 ms)"
  status=1
fi
exit $status
