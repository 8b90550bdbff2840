#!/bin/sh
# Runs perf/hostile_pages for the normal presence page and each hostile one, one after
# the other in this run, and prints each page's figures and its process-tree peak
# against the normal page's (a ratio). Each page of DIVs or text is run a second time
# bare (the engine alone loading it, no window program): the engine's own cost for the
# document, against which the program's is read.
#
# Usage: perf/hostile_pages.sh [BUILD_DIR] [SECONDS]   (default build/default, 30)
set -eu
build=${1:-build/default}
seconds=${2:-30}
program="$build/perf/hostile_pages"
if [ ! -x "$program" ]; then
  echo "build it first: cmake --build --preset default --target hostile_pages" >&2
  exit 1
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in normal divs digits huge memory "normal bare" "divs bare" "huge bare"; do
  name=$(echo "$run" | tr ' ' '-')
  # shellcheck disable=SC2086 # the page and the mode are two words
  set -- $run
  "$program" "$1" "$seconds" ${2:+"$2"} >"$out/$name.txt" 2>/dev/null || true
  cat "$out/$name.txt"
  echo
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
pss() { sed -n 's/.*PSS \([0-9.]*\) MB.*/\1/p' "$out/$1.txt"; }
for name in divs digits huge memory normal-bare divs-bare huge-bare; do
  awk -v p="$name" -v a="$(pss "$name")" -v n="$(pss normal)" \
    'BEGIN { if (n > 0 && a != "") printf "%s: tree PSS peak %.2f x the normal page\n", p, a / n }'
done
for page in divs huge; do
  awk -v p="$page" -v a="$(pss "$page")" -v b="$(pss "$page-bare")" \
    'BEGIN { if (b > 0 && a != "") printf "%s: tree PSS peak %.2f x the engine alone with it\n", p, a / b }'
done
