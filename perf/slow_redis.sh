#!/usr/bin/env bash
# Usage: perf/slow_redis.sh PATH_TO_TALMERIC_SERVICE [SECONDS] [DELAY_MS]
#
# The service with its presence in a Redis that answers late: a real redis-server on
# loopback, and perf/delay_proxy.py in front of it passing every answer back DELAY_MS
# (default 300) late. For SECONDS each (default 10), wrk (1 thread, 4 connections) drives
# /healthz as fast as it is answered, /healthz at a fixed pace (1 ms between an answer and
# the next request on each connection) and /count/count.asp, while a second wrk (4
# connections) keeps asking for /online.htm: first with the service on Redis directly
# (the yardstick), then on the slow one; then /online.htm alone on the slow one. Prints
# p50/p99 of each and the ratios. Goal: /healthz (paced) and /count/count.asp p99 within
# 1.5 x their figures with Redis at full speed, and /online.htm answered within its
# deadline (500 ms) with no failure. /healthz unpaced takes whatever the machine has left,
# which is more while the presence requests wait on Redis: its figures are shown, not
# compared.
set -euo pipefail

service=${1:?usage: $0 PATH_TO_TALMERIC_SERVICE [SECONDS] [DELAY_MS]}
seconds=${2:-10}
delay=${3:-300}

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
in_ms() {
  awk '{ v = $1; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
         else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } printf "%.2f", v }'
}
percentile() {  # FILE PERCENT
  sed -n "s/^ *$2% *\([0-9.]*[mu]*s\).*/\1/p" "$1" | in_ms
}
failures() {
  local n
  n=$(sed -n 's/^ *Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p' "$1")
  echo "${n:-0}"
}

redis_port=$(free_port)
redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no \
  --dir "$work" >"$work/redis.log" 2>&1 &
pids+=($!)
proxy_port=$(free_port)
python3 "$(dirname "$0")/delay_proxy.py" "$proxy_port" "$redis_port" "$delay" >"$work/proxy.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  redis-cli -p "$redis_port" ping >/dev/null 2>&1 && grep -q ready "$work/proxy.log" && break
  sleep 0.1
done

# start_service REDIS_PORT NAME: the service on that Redis; sets base.
start_service() {
  "$service" --port 0 --database "$work/$2.sqlite3" --presence-url "redis://127.0.0.1:$1" \
    >"$work/$2.out" 2>"$work/$2.err" &
  pids+=($!)
  base=
  for _ in $(seq 1 100); do
    port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/$2.out")
    [ -n "$port" ] && base="http://127.0.0.1:$port" && return
    sleep 0.1
  done
  echo "slow_redis: the service did not start" >&2
  cat "$work/$2.err" >&2
  exit 1
}

drive() {  # URL OUT
  wrk -t1 -c4 -d"${seconds}s" --latency "$1" >"$2"
}
# The same at a fixed pace: each connection waits 1 ms after every answer, so both runs
# offer about the same number of requests a second and the figures compare the
# service's latency, not how much of the machine the load takes.
printf 'function delay()\n  return 1\nend\n' >"$work/paced.lua"
drive_paced() {  # URL OUT
  wrk -t1 -c4 -d"${seconds}s" --latency -s "$work/paced.lua" "$1" >"$2"
}

start_service "$redis_port" fast
wrk -t1 -c4 -d"$((3 * seconds + 2))s" --latency "$base/online.htm" >"$work/fast-online-beside" &
beside=$!
drive "$base/healthz" "$work/fast-health"
drive_paced "$base/healthz" "$work/fast-paced"
drive "$base/count/count.asp?id=35001" "$work/fast-count"
wait "$beside"

start_service "$proxy_port" slow
wrk -t1 -c4 -d"$((3 * seconds + 2))s" --latency "$base/online.htm" >"$work/slow-online-beside" &
beside=$!
drive "$base/healthz" "$work/slow-health"
drive_paced "$base/healthz" "$work/slow-paced"
drive "$base/count/count.asp?id=35001" "$work/slow-count"
wait "$beside"
drive "$base/online.htm" "$work/slow-online"

printf "%-46s %10s %10s %10s %8s\n" what "p50 ms" "p99 ms" "req/s" failed
row() {
  printf "%-46s %10s %10s %10s %8s\n" "$1" "$(percentile "$2" 50)" "$(percentile "$2" 99)" \
    "$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$2")" "$(failures "$2")"
}
row "/healthz, Redis at full speed" "$work/fast-health"
row "/healthz paced, Redis at full speed" "$work/fast-paced"
row "/count/count.asp, Redis at full speed" "$work/fast-count"
row "/online.htm beside them, Redis at full speed" "$work/fast-online-beside"
row "/healthz, Redis ${delay} ms late" "$work/slow-health"
row "/healthz paced, Redis ${delay} ms late" "$work/slow-paced"
row "/count/count.asp, Redis ${delay} ms late" "$work/slow-count"
row "/online.htm beside them, Redis ${delay} ms late" "$work/slow-online-beside"
row "/online.htm alone, Redis ${delay} ms late" "$work/slow-online"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
status=0
for what in paced count; do
  name=$([ "$what" = paced ] && echo "/healthz paced" || echo "/count/count.asp")
  fast=$(percentile "$work/fast-$what" 99)
  slow=$(percentile "$work/slow-$what" 99)
  ratio=$(awk -v s="$slow" -v f="$fast" 'BEGIN { printf "%.2f", s / f }')
  if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }'; then
    echo "goal $name p99 within 1.5 x: met ($slow ms against $fast ms, $ratio x)"
  else
    echo "goal $name p99 within 1.5 x: NOT met ($slow ms against $fast ms, $ratio x)"
    status=1
  fi
done
online_max=$(sed -n 's/^ *Latency *[0-9.]*[mu]*s *[0-9.]*[mu]*s *\([0-9.]*[mu]*s\).*/\1/p' "$work/slow-online" | in_ms)
echo "/online.htm slowest answer: $online_max ms, failed: $(failures "$work/slow-online")"
exit $status
