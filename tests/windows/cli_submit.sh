#!/usr/bin/env bash
# talmeric-cli.exe --submit under Wine, over WinINet, against a talmeric-service of its own
# (fresh database, free loopback port): the result is shared and its standing printed.
# Usage: cli_submit.sh BUILD_FOLDER talmeric-cli.exe TALMERIC_SERVICE
set -euo pipefail
build=$1 cli=$2 service=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -x "$service" ]; then
  echo "cli_submit: no $service (build talmeric-service in the default preset first)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'kill "$service_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$service" --address 127.0.0.1 --port "$port" --database "$work/counts.db" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  curl -s --max-time 1 "http://127.0.0.1:$port/healthz" >/dev/null && break
  sleep 0.1
done
NUMBER_OF_PROCESSORS=2 "$here/tools/wine-run" "$build" "$cli" --submit --service "http://127.0.0.1:$port" \
  >"$work/out.txt" 2>"$work/err.txt" || { cat "$work/out.txt" "$work/err.txt"; exit 1; }
cat "$work/out.txt" "$work/err.txt"
# The service holds the result the program says it shared.
grep -q "faster than" "$work/out.txt"
page=$(grep -o "http://127.0.0.1:$port/results/[0-9a-f]*" "$work/out.txt" | head -n 1)
[ -n "$page" ] && curl -sf --max-time 5 "$page" >/dev/null
echo "the result was shared and its page answers"
