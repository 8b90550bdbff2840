#!/usr/bin/env bash
# Usage: perf/soak_window.sh MINUTES [BUILD_DIR]     (default build/default)
#        perf/soak_window.sh --check [BUILD_DIR]     (one minute, a sample every 10 s)
#
# The window program for MINUTES on a virtual screen (Xvfb), as a user leaves it open:
# talmeric-service on loopback serves the hit counter and the presence page, the window
# reloads the page every 10 s (时钟2) and reads the count out of it every second (时钟1).
# The program is perf/soak_window_program: talmeric's own entry with the start-up box
# answered at once and each tick of 时钟1 timed (the span hostile_pages times around
# update_online_count). At the start and at each minute it prints the memory of the
# program's process tree (the web engine's zygote and renderer included): PSS (shared
# pages split between the processes that map them), its own part (PSS of anonymous and
# shared memory and of swapped-out pages: what the tree allocates) and RSS; its open
# descriptors and processes; and the ticks of the minute: how many, how many showed a
# count, their median and slowest time.
#
# After a warm-up (5 minutes or a tenth of the run, at most half of it) it fits a line to
# each figure and prints its growth per hour, and a verdict per goal:
#   memory   the tree's own PSS grows less than 2 MB an hour. Not the whole PSS: its
#            part in mapped files (the engine's libraries, fonts) rises and falls as
#            other programs on the machine map the same files (60 MB within a minute on
#            the shared build machine, the program doing nothing new; USS swings alike),
#            while what a leak takes is allocated memory. The whole PSS's trend is
#            printed beside it.
#   descriptors  the lowest count of the last third of the span is not above the lowest
#            of its first third (a leak raises the floor; a descriptor the engine holds
#            for a moment does not)
# and the tick time's trend (no goal of its own). Exit code 1 when a goal is not met or
# no tick showed a count (--check: only when the run itself failed).
# Needs Xvfb, curl, python3 and the targets talmeric-service, soak_window_program and
# process_tree_sample (with the program's modules, talmeric-browser and -transfer).
set -euo pipefail
cd "$(dirname "$0")/.."
. perf/soak_trend.sh

soak_arguments soak_window "$@"
build=${2:-build/default}
program="$build/perf/soak_window_program"
service="$build/server/talmeric-service"
sample="$build/perf/process_tree_sample"
for binary in "$program" "$service" "$sample"; do
  [ -x "$binary" ] || {
    echo "no $binary: cmake --build --preset default --target talmeric-service" \
      "soak_window_program process_tree_sample" >&2
    exit 1
  }
done
for tool in Xvfb curl python3; do
  command -v "$tool" >/dev/null || { echo "soak_window: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/soak_window.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

exec 5<> <(:)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display_number <&5 || { echo "soak_window: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

setsid "$service" --port 0 --database "$work/service.sqlite3" >"$work/service.out" 2>"$work/service.err" &
pids+=($!)
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/service.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "soak_window: the service did not start" >&2; cat "$work/service.err" >&2; exit 1; }
export TALMERIC_HIT_COUNTER_HOST="127.0.0.1:$port"
export TALMERIC_PRESENCE_PAGE_ADDRESS="http://127.0.0.1:$port/online.htm"
# The program's own state (the engine's profile and cache) in this run's folder.
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME"

setsid "$program" "$work/ticks" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
pids+=("$program_pid")
start=$(date +%s.%N)
: >>"$work/ticks"

echo "window program (pid $program_pid) on $DISPLAY for $((seconds / 60)) min," \
  "a sample every $interval s; presence page from talmeric-service on port $port"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %9s %9s %9s %5s %5s %6s %6s %9s %9s %6s\n' \
  "min" "PSS MB" "own MB" "RSS MB" "fds" "procs" "ticks" "shown" "median ms" "max ms" "load"

field() { awk -v k="$1" '{ for (i = 1; i < NF; i += 2) if ($i == k) print $(i + 1) }' <<<"$2"; }

# The program ended before its time: how, and the last it said.
gone() {
  local status=0
  wait "$program_pid" || status=$?
  echo "soak_window: the program has gone (exit status $status); its last lines:" >&2
  tail -n 20 "$work/program.err" >&2
  kill -0 "${pids[0]}" 2>/dev/null || { echo "soak_window: Xvfb has gone too:" >&2; tail -n 5 "$work/xvfb.log" >&2; }
  exit 1
}

# One row: the tree sampled now, and the ticks since the last row.
ticks_read=0
row() {
  local t=$1 figures lines ticks
  figures=$("$sample" "$program_pid") || gone
  lines=$(wc -l <"$work/ticks")
  ticks=$(awk -v a="$ticks_read" -v b="$lines" 'NR > a && NR <= b' "$work/ticks")
  ticks_read=$lines
  read -r count shown median max <<<"$(awk '{ n++; s += $4; d[n] = $3 }
    END { if (n == 0) { print "0 0 - -"; exit }
          for (i = 2; i <= n; i++) { v = d[i]; j = i - 1; while (j > 0 && d[j] > v) { d[j + 1] = d[j]; j-- } d[j + 1] = v }
          printf "%d %d %.2f %.2f\n", n, s, (n % 2) ? d[(n + 1) / 2] : (d[n / 2] + d[n / 2 + 1]) / 2, d[n] }' <<<"$ticks")"
  local pss own rss fds procs
  pss=$(field pss_kb "$figures")
  own=$(field own_pss_kb "$figures")
  rss=$(field rss_kb "$figures")
  fds=$(field fds "$figures")
  procs=$(field processes "$figures")
  [ "$median" = - ] || echo "$t $pss $rss $fds $median $own $shown $count" >>"$work/samples"
  total_ticks=$((total_ticks + count))
  total_shown=$((total_shown + shown))
  printf '%6.1f %9.1f %9.1f %9.1f %5d %5d %6d %6d %9s %9s %6s\n' "$(awk -v t="$t" 'BEGIN { print t / 60 }')" \
    "$(awk -v k="$pss" 'BEGIN { print k / 1024 }')" "$(awk -v k="$own" 'BEGIN { print k / 1024 }')" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
    "$fds" "$procs" "$count" "$shown" "$median" "$max" "$(cut -d' ' -f1 /proc/loadavg)"
}
total_ticks=0
total_shown=0

for ((t = 0; t <= seconds; t += interval)); do
  wake=$(awk -v s="$start" -v t="$t" -v now="$(date +%s.%N)" 'BEGIN { w = s + t - now; print (w > 0) ? w : 0 }')
  sleep "$wake"
  row "$t"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ticks: $total_ticks, $total_shown of them showed the count"

warmup=$(soak_warmup "$seconds")
read -r pss_slope pss_first pss_last n <<<"$(soak_fit "$work/samples" 2 "$warmup")"
read -r rss_slope _ _ _ <<<"$(soak_fit "$work/samples" 3 "$warmup")"
read -r fds_slope fds_first fds_last _ <<<"$(soak_fit "$work/samples" 4 "$warmup")"
read -r tick_slope tick_first tick_last _ <<<"$(soak_fit "$work/samples" 5 "$warmup")"
read -r own_slope own_first own_last _ <<<"$(soak_fit "$work/samples" 6 "$warmup")"
fds_low_first=$(soak_third "$work/samples" 4 "$warmup" first min)
fds_low_last=$(soak_third "$work/samples" 4 "$warmup" last min)
span_h=$(awk -v s="$seconds" -v w="$warmup" 'BEGIN { print (s - w) / 3600 }')
echo
echo "after the warm-up ($((warmup / 60)) min $((warmup % 60)) s; $n samples):"
awk -v s="$own_slope" -v a="$own_first" -v b="$own_last" 'BEGIN {
  printf "  own PSS: %+.2f MB an hour (%.1f MB to %.1f MB)\n", s / 1024, a / 1024, b / 1024 }'
awk -v s="$pss_slope" -v a="$pss_first" -v b="$pss_last" -v r="$rss_slope" 'BEGIN {
  printf "  PSS: %+.2f MB an hour (%.1f MB to %.1f MB); RSS %+.2f MB an hour\n", s / 1024, a / 1024, b / 1024, r / 1024 }'
awk -v s="$fds_slope" -v a="$fds_first" -v b="$fds_last" -v h="$span_h" 'BEGIN {
  printf "  descriptors: %+.2f an hour, %+.2f over the span (%d to %d)\n", s, s * h, a, b }'
echo "  lowest descriptor count in the first third of the span: $fds_low_first, in the last third: $fds_low_last"
awk -v s="$tick_slope" -v a="$tick_first" -v b="$tick_last" 'BEGIN {
  printf "  tick median: %+.2f ms an hour (%.2f ms to %.2f ms)\n", s, a, b }'

met() { if [ "$1" = 1 ]; then echo met; else echo "NOT met"; fi; }
memory_ok=$(awk -v s="$own_slope" 'BEGIN { print (s / 1024 < 2) ? 1 : 0 }')
fds_ok=$(awk -v a="$fds_low_first" -v b="$fds_low_last" 'BEGIN { print (b <= a) ? 1 : 0 }')
suffix=
[ "$check" = yes ] && suffix=" (a one-minute check: too short to judge)"
echo
awk -v u="$own_slope" -v s="$pss_slope" -v r="$rss_slope" -v v="$(met "$memory_ok")" -v x="$suffix" 'BEGIN {
  printf "goal window memory growth < 2 MB an hour: %s (own PSS %+.2f MB an hour; PSS %+.2f, RSS %+.2f)%s\n", v, u / 1024, s / 1024, r / 1024, x }'
awk -v s="$fds_slope" -v h="$span_h" -v a="$fds_low_first" -v b="$fds_low_last" -v v="$(met "$fds_ok")" -v x="$suffix" 'BEGIN {
  printf "goal window descriptors do not grow: %s (lowest %d in the first third, %d in the last; fitted %+.2f over the span)%s\n", v, a, b, s * h, x }'
awk -v s="$tick_slope" -v a="$tick_first" -v b="$tick_last" 'BEGIN {
  printf "tick time (no goal): median %.2f ms after the warm-up, %.2f ms at the end, fitted %+.2f ms an hour\n", a, b, s }'

if [ "$check" = yes ]; then
  [ "$total_shown" -gt 0 ]
  exit
fi
[ "$memory_ok$fds_ok" = 11 ] && [ "$total_shown" -gt 0 ]
