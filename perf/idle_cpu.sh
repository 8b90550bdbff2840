#!/usr/bin/env bash
# CPU of the idle window: the program on a virtual screen (Xvfb), its start-up box
# answered, the presence page served by the companion service on loopback and loaded,
# nobody pressing anything. After a warm-up it reads the program's CPU time (all its
# threads and any child process) over a span and prints it as a share of one core,
# with the threads that used the most. The yardstick, in the same run and alternating
# with the program, is perf/engine_idle_view: the bare engine with the same settings,
# loading the same page every ten seconds, and nothing else.
# Goal: the program < 1 % of one core.
#
# Usage: perf/idle_cpu.sh [build folder] [warm-up seconds] [seconds] [rounds]
#        (default build/default, 15, 30, 2). Needs talmeric, talmeric-service and
#        engine_idle_view built, Xvfb and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
warmup="${2:-15}"
span="${3:-30}"
rounds="${4:-2}"
program="$build/app/talmeric"
service="$build/server/talmeric-service"
yardstick="$build/perf/engine_idle_view"
for binary in "$program" "$service" "$yardstick"; do
  [ -x "$binary" ] || { echo "no $binary: build it first" >&2; exit 1; }
done
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

exec 5<> <(:)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display_number <&5 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setsid "$service" --port "$port" --database "$work/service.sqlite3" >"$work/service.log" 2>&1 &
service_pid=$!
pids+=("$service_pid")
for _ in $(seq 100); do
  curl -s --max-time 1 "http://127.0.0.1:$port/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done

export TALMERIC_HIT_COUNTER_HOST="127.0.0.1:$port"
export TALMERIC_PRESENCE_PAGE_ADDRESS="http://127.0.0.1:$port/online.htm"
ticks=$(getconf CLK_TCK)

# CPU ticks (user + system) of each thread of a process, by thread name.
threads() {
  local pid=$1 task
  for task in /proc/"$pid"/task/*; do
    [ -r "$task/stat" ] || continue
    # The name is in parentheses and may hold spaces; the times are fields 14 and 15.
    sed -E 's/^[0-9]+ \((.*)\) (.*)$/\1\t\2/' "$task/stat" 2>/dev/null |
      awk -F'\t' -v t="${task##*/}" '{ split($2, f, " "); print $1 "#" t "\t" f[12] + f[13] }'
  done
}
# The process and all its descendants (the engine's renderer is a child of its zygote).
tree_threads() {
  threads "$1"
  local child
  for child in $(pgrep -P "$1" || true); do tree_threads "$child"; done
}
total() { awk -F'\t' '{ s += $2 } END { print s + 0 }' "$1"; }

# Runs one process (its start-up box answered when it has one), lets it warm up, and
# prints its CPU over the span as a share of one core; its busiest threads go to
# $work/NAME.threads.
measure() {
  local name=$1 has_box=$2
  shift 2
  setsid "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  if [ "$has_box" = yes ]; then
    local box="" _
    for _ in $(seq 300); do
      box=$(xdotool search --onlyvisible --name BORVALIX 2>/dev/null | head -n 1 || true)
      [ -n "$box" ] && break
      sleep 0.1
    done
    [ -n "$box" ] || { echo "the start-up box did not show" >&2; exit 1; }
    # Answer the box (OK) until it has gone: its window may be remade while it settles.
    for _ in $(seq 100); do
      box=$(xdotool search --onlyvisible --name BORVALIX 2>/dev/null | head -n 1 || true)
      [ -z "$box" ] && break
      xdotool key --window "$box" Return >/dev/null 2>&1 || true
      sleep 0.1
    done
    [ -z "$box" ] || { echo "the start-up box did not go" >&2; exit 1; }
    # A press can close the box before its release is sent: the release then goes to a
    # window that is gone and the server keeps the key down, auto-repeating it into the
    # main window 25 times a second for the whole run. The user lets go of the key.
    xdotool keyup Return >/dev/null 2>&1 || true
  fi
  sleep "$warmup"
  kill -0 "$pid" 2>/dev/null || { echo "$name ended" >&2; exit 1; }
  tree_threads "$pid" | sort >"$work/before"
  threads "$service_pid" | sort >"$work/service_before"
  sleep "$span"
  tree_threads "$pid" | sort >"$work/after"
  threads "$service_pid" | sort >"$work/service_after"
  kill -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  join -t $'\t' "$work/before" "$work/after" |
    awk -F'\t' -v hz="$ticks" '{ d = $3 - $2; if (d > 0) { sub(/#[0-9]+$/, "", $1)
      printf "%8d  %s\n", 1000 * d / hz, $1 } }' | sort -rn | head -n 6 >"$work/$name.threads"
  awk -v p="$(($(total "$work/after") - $(total "$work/before")))" \
      -v s="$(($(total "$work/service_after") - $(total "$work/service_before")))" \
      -v hz="$ticks" -v span="$span" 'BEGIN { printf "%.2f %.2f\n", 100 * p / hz / span, 100 * s / hz / span }'
}

program_cpu=()
yardstick_cpu=()
for round in $(seq 1 "$rounds"); do
  read -r p ps < <(measure program yes "$program")
  read -r y ys < <(measure yardstick no "$yardstick" "$TALMERIC_PRESENCE_PAGE_ADDRESS")
  echo "round $round: program $p %, bare engine $y % of one core (service meanwhile $ps %, $ys %)"
  program_cpu+=("$p")
  yardstick_cpu+=("$y")
done
echo "program's busiest threads in the last round (ms over $span s):"
cat "$work/program.threads"
echo "bare engine's busiest threads in the last round (ms over $span s):"
cat "$work/yardstick.threads"

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
  print (NR % 2 == 1) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
awk -v p="$(median "${program_cpu[@]}")" -v y="$(median "${yardstick_cpu[@]}")" 'BEGIN {
  printf "median: program %.2f %%, bare engine %.2f %% of one core; program - engine %.2f %%\n", p, y, p - y
  printf "goal: program < 1 %% of one core: %s\n", (p < 1 ? "met" : "NOT met") }'
