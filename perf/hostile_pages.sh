#!/bin/sh
# Runs perf/hostile_pages for the normal presence page and each hostile one, one after
# the other in this run, and prints each page's figures and its process-tree peak
# against the normal page's (a ratio).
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
for page in normal divs digits huge; do
  "$program" "$page" "$seconds" >"$out/$page.txt" 2>/dev/null || true
  cat "$out/$page.txt"
  echo
done
pss() { sed -n 's/.*PSS \([0-9.]*\) MB.*/\1/p' "$out/$1.txt"; }
normal=$(pss normal)
for page in divs digits huge; do
  awk -v p="$page" -v a="$(pss "$page")" -v n="$normal" \
    'BEGIN { if (n > 0 && a != "") printf "%s: tree PSS peak %.2f x the normal page\n", p, a / n }'
done
