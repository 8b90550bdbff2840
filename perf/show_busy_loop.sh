#!/usr/bin/env bash
# Disassembles the benchmark worker's busy loop as built, and checks that each iteration
# makes exactly one load, one add and one store of the counter.
#
# Usage: perf/show_busy_loop.sh [build folder]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
library="$build/bench/libtalmeric_bench.a"
[ -f "$library" ] || { echo "no $library: build the target talmeric_bench first" >&2; exit 1; }

listing=$(objdump -d --no-show-raw-insn -C "$library" |
  sed -n '/<talmeric::run_busy_loop()>:/,/^$/p')
[ -n "$listing" ] || { echo "talmeric::run_busy_loop not found in $library" >&2; exit 1; }
echo "$listing"

# The loop body: from the target of the backward jump to the jump itself.
jump=$(grep -E '^[[:space:]]+[0-9a-f]+:[[:space:]]+j[a-z]+[[:space:]]+[0-9a-f]+ <' <<<"$listing" | tail -n 1)
target=$(awk '{print $3}' <<<"$jump")
body=$(awk -v t="$target" '
  { address = $1; sub(":", "", address) }
  address == t { inside = 1 }
  inside { print }
  inside && $2 ~ /^j/ { exit }' <<<"$listing")

# The counter is the stack slot that the loop both reads and writes.
slot=$(grep -oE '(-?0x[0-9a-f]+)?\(%r[sb]p\)' <<<"$body" | sort | uniq -d | head -n 1)
[ -n "$slot" ] || { echo "no counter slot found in the loop body" >&2; exit 1; }
load_lines=$(grep -F -e "$slot," <<<"$body" | grep mov || true)
store_lines=$(grep -F -e ",$slot" <<<"$body" | grep mov || true)
loads=$(grep -c . <<<"$load_lines" || true)
stores=$(grep -c . <<<"$store_lines" || true)
# The register the counter is loaded into, and the adds made to it.
register=$(sed -E 's/.*,(%[a-z0-9]+)$/\1/' <<<"$load_lines" | head -n 1)
adds=$(grep -E '[[:space:]](add|inc|lea)[[:space:]]' <<<"$body" | grep -cF -e "$register" || true)
instructions=$(grep -c . <<<"$body")

echo
echo "loop body ($instructions instructions):"
echo "$body"
echo
echo "counter at $slot: $loads load into $register, $adds add to $register, $stores store"
if [ "$loads" -eq 1 ] && [ "$stores" -eq 1 ] && [ "$adds" -eq 1 ]; then
  echo "one load, one add and one store of the counter per iteration"
else
  echo "UNEXPECTED: the loop does not make exactly one load, add and store of the counter" >&2
  exit 1
fi
