#!/usr/bin/env bash
# Usage: perf/service_hostile.sh PATH_TO_TALMERIC_SERVICE [SECONDS] [SLOW] [IDLE] [REQUESTS]
#
# Can a normal client still get /online.htm while the service is under hostile load?
# Starts talmeric-service with its default limits on a free loopback port, then runs
# perf/service_hostile.py for SECONDS (default 60): SLOW (10000) connections that send
# their head one byte per second, reopened as the service closes them, spread over
# 127.0.0.2 to 127.0.0.41 so that the per-address cap is not what holds them off; IDLE
# (2000) connections that send nothing; one peer sending an endless header. Once the
# attack is under way, a normal client (curl, from 127.0.0.1) asks for /online.htm
# REQUESTS (200) times, one after the other. Prints p50/p99 latency of those requests
# (goal: p99 < 50 ms), how many were answered, and the service's peak RSS (goal <
# 256 MiB).
set -euo pipefail

binary=${1:?usage: $0 PATH_TO_TALMERIC_SERVICE [SECONDS] [SLOW] [IDLE] [REQUESTS]}
seconds=${2:-60}
slow=${3:-10000}
idle=${4:-2000}
requests=${5:-200}
here=$(cd "$(dirname "$0")" && pwd)

# Both ends need a file descriptor per connection.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((slow + idle + 200)) ]; then
  echo "service_hostile: the open-file limit $(ulimit -n) is too low for $((slow + idle)) connections" >&2
  exit 1
fi

work=$(mktemp -d)
service_pid=
attack_pid=
cleanup() {
  [ -n "$attack_pid" ] && kill $attack_pid 2>/dev/null && wait $attack_pid 2>/dev/null
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$binary" --port 0 --database "$work/counts.sqlite3" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/service.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "service_hostile: the service did not start" >&2; cat "$work/service.err" >&2; exit 1; }
url="http://127.0.0.1:$port/online.htm"
idle_rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$service_pid/status")

# The attack runs in ATTACKERS processes, each with its share of the connections (one
# Python process alone cannot reopen them fast enough).
attackers=${ATTACKERS:-4}
attack_pids=()
for i in $(seq 1 "$attackers"); do
  python3 "$here/service_hostile.py" "$port" "$seconds" $((slow / attackers)) $((idle / attackers)) \
    $([ "$i" = 1 ] && echo 1 || echo 0) >"$work/attack.$i.log" 2>&1 &
  attack_pids+=($!)
done
attack_pid="${attack_pids[*]}"

# Connections open now, over all attackers: "SLOW IDLE ENDLESS".
attack_state() {
  for i in $(seq 1 "$attackers"); do tail -n 1 "$work/attack.$i.log"; done |
    sed -n 's/.*slow \([0-9]*\), idle \([0-9]*\), endless \([0-9]*\).*/\1 \2 \3/p' |
    awk '{ s += $1; i += $2; e += $3 } END { printf "%d %d %d", s, i, e }'
}

# Wait until the attack holds most of its connections open, at most half the run.
for _ in $(seq 1 $((seconds / 2))); do
  sleep 1
  read -r open_slow open_idle _ <<<"$(attack_state)"
  [ $((open_slow + open_idle)) -ge $(((slow + idle) * 9 / 10)) ] && break
done
read -r open_slow open_idle open_endless <<<"$(attack_state)"
echo "attack under way: slow $open_slow, idle $open_idle, endless $open_endless open"

: >"$work/times"
answered=0
for _ in $(seq 1 "$requests"); do
  result=$(curl -s -o /dev/null -m 10 -w '%{http_code} %{time_total}' "$url" || true)
  code=${result% *}
  [ "$code" = 200 ] && answered=$((answered + 1))
  echo "${result#* }" >>"$work/times"
  kill -0 "${attack_pids[0]}" 2>/dev/null || break
done
read -r open_slow open_idle open_endless <<<"$(attack_state)"
echo "attack at the end:  slow $open_slow, idle $open_idle, endless $open_endless open"
peak_kib=$(awk '/^VmHWM/ { print $2 }' "/proc/$service_pid/status")
connections=$(ls "/proc/$service_pid/fd" | wc -l)

kill $attack_pid 2>/dev/null || true
wait $attack_pid 2>/dev/null || true
attack_pid=

percentile() {
  sort -n "$work/times" | awk -v p="$1" '{ v[NR] = $1 } END { i = int((NR * p + 99) / 100); if (i < 1) i = 1; printf "%.1f", v[i] * 1000 }'
}
p50=$(percentile 50)
p99=$(percentile 99)
measured=$(wc -l <"$work/times")

echo
echo "normal requests: $answered of $measured answered 200; p50 $p50 ms, p99 $p99 ms (goal p99 < 50 ms)"
echo "service RSS: $((idle_rss / 1024)) MiB at start, peak $((peak_kib / 1024)) MiB (goal < 256 MiB); open descriptors at the end: $connections"
echo "refusals logged (rate-limited): $(grep -c '' "$work/service.err" || true) lines"

kill -TERM "$service_pid"
wait "$service_pid" || { echo "service_hostile: the service did not stop cleanly" >&2; exit 1; }
service_pid=
