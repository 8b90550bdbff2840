#!/usr/bin/env bash
# How long talmeric.exe takes, under Wine on a virtual screen, from its start to its
# start-up box on the screen, against a minimal Win32 program that shows the same box
# (perf/windows/minimal_box.cpp: same title and text), alternating the two in one run.
# The same minimal program with the program's process manifest (DPI awareness)
# runs in the same rounds, to show what the manifest itself costs. All start in one
# running Wine session (its server kept up), so the figure is the programs' own start.
# Goal: median talmeric.exe time <= 1.1 x median minimal program time.
#
# Usage: perf/windows_startup.sh [rounds]   (default 7)
# Needs the windows-x64 build (talmeric, talmeric-minimal-box, talmeric-minimal-box-manifest),
# Xvfb, xdotool, a C++ compiler and Xlib's headers (libx11-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-7}"
build=build/windows-x64
talmeric=$build/win32/talmeric.exe
minimal=$build/perf/windows/talmeric-minimal-box.exe
manifest=$build/perf/windows/talmeric-minimal-box-manifest.exe
for program in "$talmeric" "$minimal" "$manifest"; do
  [ -f "$program" ] || { echo "no $program: build the windows-x64 preset first" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

# The watcher (perf/box_watch.cpp), built for this run: it waits on the X server's events
# instead of polling, so measuring takes no CPU from the program being measured.
watcher_folder=$(mktemp -d)
trap 'rm -rf "$watcher_folder"' EXIT
c++ -O2 -o "$watcher_folder/box_watch" perf/box_watch.cpp -lX11

screen=:$((90 + RANDOM % 100))
Xvfb "$screen" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
screen_pid=$!
trap 'kill "$screen_pid" 2>/dev/null || true; rm -rf "$watcher_folder"' EXIT
export DISPLAY=$screen
sleep 1
# Nothing answers the hit counter: the program must not wait for it anyway.
export TALMERIC_HIT_COUNTER_HOST=127.0.0.1:1

# The session: the build's prefix (made by tools/wine-run), its server kept running.
tools/wine-run "$build" cmd /c exit >/dev/null 2>&1 || true
export WINEPREFIX=$PWD/$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill "$screen_pid" 2>/dev/null || true; rm -rf "$watcher_folder"' EXIT

# Milliseconds from the start of program $1 until a shown window named $2 exists.
time_to_box() {
  "$watcher_folder/box_watch" "$2" /usr/lib/wine/wine64 "$1"
  # The box's window goes with its process.
  while xdotool search --onlyvisible --name "$2" >/dev/null 2>&1; do sleep 0.05; done
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The prefix is made once, before the first timed start.
time_to_box "$minimal" BORVALIX >/dev/null
talmeric_ms=()
minimal_ms=()
manifest_ms=()
for round in $(seq 1 "$rounds"); do
  minimal_ms+=("$(time_to_box "$minimal" BORVALIX)")
  talmeric_ms+=("$(time_to_box "$talmeric" BORVALIX)")
  manifest_ms+=("$(time_to_box "$manifest" BORVALIX)")
  echo "round $round: minimal ${minimal_ms[-1]} ms, talmeric ${talmeric_ms[-1]} ms," \
    "minimal with the manifest ${manifest_ms[-1]} ms"
done
t=$(printf '%s\n' "${talmeric_ms[@]}" | median)
m=$(printf '%s\n' "${minimal_ms[@]}" | median)
w=$(printf '%s\n' "${manifest_ms[@]}" | median)
ratio=$(awk -v t="$t" -v m="$m" 'BEGIN { printf "%.3f", t / m }')
manifest_ratio=$(awk -v t="$t" -v m="$w" 'BEGIN { printf "%.3f", t / m }')
echo "median: talmeric.exe $t ms, minimal box $m ms, ratio $ratio (goal <= 1.1)"
echo "median: minimal box with the program's manifest $w ms; talmeric.exe against it $manifest_ratio"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.1) }' && echo "goal met" || echo "goal not met"
