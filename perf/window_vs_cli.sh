#!/usr/bin/env bash
# The single-thread score in the window (presence page loaded, both timers running,
# offscreen) against talmeric-cli's, alternating the two in one run.
# Target: median window score >= 0.99 x median talmeric-cli score.
#
# Usage: perf/window_vs_cli.sh [build folder] [rounds]   (default build/default, 3)
# Needs the targets window_single_thread and talmeric-cli (and talmeric-service, started
# here when nothing answers on its port, so that the browser has its page).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
rounds="${2:-3}"
window="$build/perf/window_single_thread"
cli="$build/cli/talmeric-cli"
service="$build/server/talmeric-service"
for program in "$window" "$cli"; do
  [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done
if [ -x "$service" ] && [ -x tools/start-service ]; then
  tools/start-service "$service" >/dev/null
fi

export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# The same processor count text for both: the standard run.
export NUMBER_OF_PROCESSORS=4

window_scores=()
cli_scores=()
for round in $(seq 1 "$rounds"); do
  window_score=$("$window" 2>/dev/null | tail -n 1)
  cli_score=$("$cli" --json | grep -oE '"single": *[0-9]+' | grep -oE '[0-9]+$')
  echo "round $round: window $window_score, talmeric-cli $cli_score"
  window_scores+=("$window_score")
  cli_scores+=("$cli_score")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
  print (NR % 2 == 1) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
window_median=$(median "${window_scores[@]}")
cli_median=$(median "${cli_scores[@]}")
awk -v w="$window_median" -v c="$cli_median" 'BEGIN {
  ratio = w / c
  printf "median single-thread score: window %s, talmeric-cli %s\n", w, c
  printf "ratio window / talmeric-cli: %.4f (target >= 0.99): %s\n", ratio,
         (ratio >= 0.99 ? "met" : "NOT met")
  exit (ratio >= 0.99 ? 0 : 1) }'
