#!/usr/bin/env bash
# Usage: perf/service_hostile.sh PATH_TO_TALMERIC_SERVICE PATH_TO_SERVICE_ATTACK [REQUESTS] [SLOW] [IDLE]
#   (both built by `cmake --build --preset default --target talmeric-service service_attack`)
#
# Can a normal client still get /online.htm while the service is under hostile load?
# Starts talmeric-service with its default limits on a free loopback port and
# service_attack against it: SLOW (10000) connections that send their head one byte per
# second, IDLE (2000) connections that send nothing and one peer sending an endless
# header, each reopened as soon as the service closes it, the slow ones spread over
# 127.0.0.2 to 127.0.0.41 so that the per-address cap is not what holds them off. Once
# the attack holds its connections and has run past the head deadline (so that the
# service is closing and the attack reopening all the time), a normal client (curl, from
# 127.0.0.1, a new connection each) asks for /online.htm REQUESTS (200) times, one after
# the other, while the attack goes on; the same requests before the attack are the
# yardstick of what the machine's load costs by itself. Prints how many attack
# connections were open while it measured (the attack's count and the service's open
# descriptors), p50/p99 latency of the normal requests (goal: p99 < 50 ms) and the
# service's peak RSS (goal < 256 MiB). The attack stops when the requests are done, at
# the latest after 600 s.
set -euo pipefail

usage="usage: $0 PATH_TO_TALMERIC_SERVICE PATH_TO_SERVICE_ATTACK [REQUESTS] [SLOW] [IDLE]"
binary=${1:?$usage}
attack=${2:?$usage}
requests=${3:-200}
slow=${4:-10000}
idle=${5:-2000}
# The head deadline is 10 s: from then on slow and idle connections are closed and
# reopened all the time. Measuring starts after this long at least.
settle=${SETTLE:-15}

# Both ends need a file descriptor per connection.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((slow + idle + 200)) ]; then
  echo "service_hostile: the open-file limit $(ulimit -n) is too low for $((slow + idle)) connections" >&2
  exit 1
fi

work=$(mktemp -d)
service_pid=
attack_pid=
sampler_pid=
cleanup() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null && wait "$sampler_pid" 2>/dev/null
  [ -n "$attack_pid" ] && kill "$attack_pid" 2>/dev/null && wait "$attack_pid" 2>/dev/null
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$binary" --port 0 --database "$work/counts.sqlite3" --max-connections "${MAX_CONNECTIONS:-10000}" >"$work/service.out" 2>"$work/service.err" &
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

# Runs the normal client: REQUESTS times curl for url, one after the other; each line of
# the file $1 gets "STATUS CONNECT_SECONDS TOTAL_SECONDS".
normal_client() {
  : >"$1"
  for _ in $(seq 1 "$requests"); do
    curl -s -o /dev/null -m 10 -w '%{http_code} %{time_connect} %{time_total}\n' "$url" >>"$1" || true
  done
}
# The yardstick: the same requests before the attack, so that what the machine's load
# costs by itself shows in the same run.
normal_client "$work/quiet"

"$attack" "$port" 600 "$slow" "$idle" 1 >"$work/attack.log" 2>&1 &
attack_pid=$!

# The service's open descriptors, once a second.
(
  while kill -0 "$service_pid" 2>/dev/null; do
    ls "/proc/$service_pid/fd" 2>/dev/null | wc -l
    sleep 1
  done
) >"$work/descriptors" &
sampler_pid=$!

# A field of the attack's last line ("t=S slow N idle N endless N connecting N reopening N
# opened N closed N failed N").
attack_field() { tail -n 1 "$work/attack.log" | awk -v f="$1" '{ for (i = 2; i < NF; i += 2) if ($i == f) v = $(i + 1) } END { print v + 0 }'; }

# The service holds at most its connection cap (default 10000) at once: past it, it closes
# the connection idle longest for each new one, and the attack opens that again. Wait
# until the attack holds nine in ten of what the service can hold and has run past the
# head deadline, at most a minute.
cap=${MAX_CONNECTIONS:-10000}
wanted=$((slow + idle < cap ? slow + idle : cap))
for second in $(seq 1 60); do
  sleep 1
  kill -0 "$attack_pid" 2>/dev/null || { echo "service_hostile: the attack ended" >&2; cat "$work/attack.log" >&2; exit 1; }
  held=$(($(attack_field slow) + $(attack_field idle)))
  [ "$second" -ge "$settle" ] && [ "$held" -ge $((wanted * 9 / 10)) ] && break
done
echo "attack under way after ${second} s: $(tail -n 1 "$work/attack.log")"

attack_from=$(wc -l <"$work/attack.log")
descriptors_from=$(wc -l <"$work/descriptors")
normal_client "$work/times"
sleep 1
echo "attack at the end:            $(tail -n 1 "$work/attack.log")"
peak_kib=$(awk '/^VmHWM/ { print $2 }' "/proc/$service_pid/status")

# What the attack held while the normal requests ran: least and most of each kind, and
# how many connections it opened a second (the service closing as many).
during=$(tail -n +"$((attack_from + 1))" "$work/attack.log")
range() {
  awk -v f="$1" '{ for (i = 2; i < NF; i += 2) if ($i == f) { v = $(i + 1); if (n++ == 0 || v < lo) lo = v; if (v > hi) hi = v } }
    END { printf "%d to %d", lo, hi }' <<<"$during"
}
opened_per_second=$(awk '{ for (i = 2; i < NF; i += 2) if ($i == "opened") v[NR] = $(i + 1) }
  END { if (NR > 1) printf "%.0f", (v[NR] - v[1]) / (NR - 1); else print "?" }' <<<"$during")
service_descriptors=$(tail -n +"$((descriptors_from + 1))" "$work/descriptors" |
  sort -n | awk '{ v[NR] = $1 } END { printf "%d to %d", v[1], v[NR] }')

kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true
sampler_pid=
kill "$attack_pid" 2>/dev/null || true
wait "$attack_pid" 2>/dev/null || true
attack_pid=

# percentile FILE COLUMN P: the P-th percentile of a column of seconds, in milliseconds.
percentile() {
  awk -v c="$2" '{ print $c }' "$1" | sort -n |
    awk -v p="$3" '{ v[NR] = $1 } END { i = int((NR * p + 99) / 100); if (i < 1) i = 1; printf "%.1f", v[i] * 1000 }'
}
answered() { awk '$1 == 200' "$1" | wc -l; }

echo
echo "while measuring ($(wc -l <<<"$during") s), attack connections open: slow $(range slow), idle $(range idle), endless $(range endless);"
echo "  connecting $(range connecting), closed by the service and not yet opened again $(range reopening);"
echo "  opened (and closed by the service) $opened_per_second a second;"
echo "  the service's open descriptors $service_descriptors"
for run in quiet times; do
  file="$work/$run"
  if [ "$run" = quiet ]; then what="before the attack (yardstick)"; else what="during the attack"; fi
  echo "normal requests $what: $(answered "$file") of $(wc -l <"$file") answered 200"
  echo "  total time p50 $(percentile "$file" 3 50) ms, p99 $(percentile "$file" 3 99) ms, max $(percentile "$file" 3 100) ms; connecting p50 $(percentile "$file" 2 50) ms, p99 $(percentile "$file" 2 99) ms"
done
echo "goal: p99 < 50 ms during the attack"
echo "service RSS: $((idle_rss / 1024)) MiB at start, peak $((peak_kib / 1024)) MiB (goal < 256 MiB)"
echo "refusals logged (rate-limited): $(grep -c '' "$work/service.err" || true) lines"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

kill -TERM "$service_pid"
wait "$service_pid" || { echo "service_hostile: the service did not stop cleanly" >&2; exit 1; }
service_pid=
