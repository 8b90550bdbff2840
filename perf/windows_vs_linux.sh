#!/usr/bin/env bash
# The single-thread score of talmeric-cli.exe under Wine against the Linux talmeric-cli,
# alternating the two in one run. The timed loop is the same machine code in both; the
# Windows program's score counts only what surrounds it (the Win32 backend, Wine).
# Target: median Windows score >= 0.98 x median Linux score.
#
# Usage: perf/windows_vs_linux.sh [rounds]   (default 5)
# Needs build/default/cli/talmeric-cli and build/windows-x64/cli/talmeric-cli.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
linux=build/default/cli/talmeric-cli
windows=build/windows-x64/cli/talmeric-cli.exe
for program in "$linux" "$windows"; do
  [ -f "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done
export NUMBER_OF_PROCESSORS=4

# The first phase's score (one thread) of a --json document on standard input.
single_thread_score() {
  python3 -c 'import json, sys; print(json.load(sys.stdin)["phases"][0]["score"])'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Wine's server and prefix are started once, before the first timed run.
tools/wine-run build/windows-x64 "$windows" --help >/dev/null

linux_scores=()
windows_scores=()
for round in $(seq 1 "$rounds"); do
  l=$("$linux" --json | single_thread_score)
  w=$(tools/wine-run build/windows-x64 "$windows" --json | single_thread_score)
  linux_scores+=("$l")
  windows_scores+=("$w")
  echo "round $round: linux $l, windows under wine $w"
done
lm=$(printf '%s\n' "${linux_scores[@]}" | median)
wm=$(printf '%s\n' "${windows_scores[@]}" | median)
echo "median single-thread score: linux $lm, windows under wine $wm, ratio $(awk -v w="$wm" -v l="$lm" 'BEGIN { printf "%.3f", w / l }')"
