#!/usr/bin/env bash
# Runs the black-box test of talmeric.exe under Wine on a virtual screen, against a
# talmeric-service of its own (fresh database, free loopback port).
# Usage: window_blackbox.sh BUILD_FOLDER PROBE.exe PROGRAM.exe TALMERIC_SERVICE
set -euo pipefail
build=$1 probe=$2 program=$3 service=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -x "$service" ]; then
  echo "window_blackbox: no $service (build talmeric-service in the default preset first)" >&2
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
xvfb-run -a -s '-screen 0 1024x768x24' "$here/tools/wine-run" "$build" "$probe" "$program" "127.0.0.1:$port"
