# Sourced by the Windows tests that count with a talmeric-service: starts one of its own
# (fresh database, free loopback port) and stops it when the test ends. Sets $port.
# Needs $service (the Linux talmeric-service) and $work (a temporary folder).
if [ ! -x "$service" ]; then
  echo "$(basename "$0"): no $service (build talmeric-service in the default preset first)" >&2
  exit 1
fi
trap 'kill "$service_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$service" --address 127.0.0.1 --port "$port" --database "$work/counts.db" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  curl -s --max-time 1 "http://127.0.0.1:$port/healthz" >/dev/null && break
  sleep 0.1
done
