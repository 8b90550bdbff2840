#!/usr/bin/env bash
# Time from launch until the start-up message box is on the screen: the program against
# a minimal Qt 6 Widgets program that shows the same box (perf/minimal_message_box),
# alternating the two in one run on one virtual screen (Xvfb). A third program in the
# same rounds, perf/minimal_message_box_engine (the minimal program linked to the web
# engine, run without OpenGL as the program runs), shows what linking the engine alone
# costs before any code of the program runs.
# Target: median program time <= 1.15 x median minimal program time.
#
# Usage: perf/startup_box.sh [build folder] [rounds]   (default build/default, 10)
# Needs the targets talmeric and minimal_message_box, Xvfb and xdotool. A box counts as
# on the screen once `xdotool search --onlyvisible` finds a window titled BORVALIX.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
rounds="${2:-10}"
program="$build/app/talmeric"
minimal="$build/perf/minimal_message_box"
linked="$build/perf/minimal_message_box_engine"
for binary in "$program" "$minimal" "$linked"; do
  [ -x "$binary" ] || { echo "no $binary: build it first" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
launched=""
cleanup() {
  [ -n "$launched" ] && kill -- "-$launched" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the pipe.
exec 5<> <(:)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <&5 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# Nothing listens there: the program's two web requests fail at once, as on a machine
# without the service; neither comes before the box.
export TALMERIC_HIT_COUNTER_HOST=127.0.0.1:9
export TALMERIC_PRESENCE_PAGE_ADDRESS=http://127.0.0.1:9/online.htm

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Milliseconds from launch until the box is visible; the process group is ended after.
time_to_box() {
  local start end
  start=$(now_ms)
  setsid "$@" >"$work/last.log" 2>&1 &
  launched=$!
  until xdotool search --onlyvisible --name BORVALIX >/dev/null 2>&1; do
    if ! kill -0 "$launched" 2>/dev/null; then
      local status=0
      wait "$launched" || status=$?
      echo "$1 ended before its box showed (exit status $status); its last output:" >&2
      tail -n 20 "$work/last.log" >&2
      exit 1
    fi
  done
  end=$(now_ms)
  kill -- "-$launched" 2>/dev/null || true
  wait "$launched" 2>/dev/null || true
  launched=""
  # Wait until the box has gone, so that the next run is not found too early.
  while xdotool search --onlyvisible --name BORVALIX >/dev/null 2>&1; do :; done
  echo $((end - start))
}

# One unmeasured run of each first: shared libraries and fonts in the page cache.
time_to_box "$program" >/dev/null
time_to_box "$minimal" >/dev/null
QT_XCB_GL_INTEGRATION=none time_to_box "$linked" >/dev/null

program_ms=()
minimal_ms=()
linked_ms=()
for round in $(seq 1 "$rounds"); do
  p=$(time_to_box "$program")
  m=$(time_to_box "$minimal")
  l=$(QT_XCB_GL_INTEGRATION=none time_to_box "$linked")
  echo "round $round: talmeric $p ms, minimal $m ms, minimal linked to the engine $l ms"
  program_ms+=("$p")
  minimal_ms+=("$m")
  linked_ms+=("$l")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
  print (NR % 2 == 1) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
program_median=$(median "${program_ms[@]}")
minimal_median=$(median "${minimal_ms[@]}")
linked_median=$(median "${linked_ms[@]}")
awk -v p="$program_median" -v m="$minimal_median" -v l="$linked_median" 'BEGIN {
  ratio = p / m
  printf "median time to the box: talmeric %s ms, minimal Qt program %s ms, minimal linked to the engine %s ms\n", p, m, l
  printf "linking the engine alone: %.3f x the minimal program\n", l / m
  printf "ratio talmeric / minimal: %.3f (target <= 1.15): %s\n", ratio,
         (ratio <= 1.15 ? "met" : "NOT met")
  exit (ratio <= 1.15 ? 0 : 1) }'
