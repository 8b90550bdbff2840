#!/usr/bin/env bash
# Usage: perf/cluster_chaos.sh [SECONDS] [CLIENTS]
#
# Constant count load through the nginx front of tools/cluster (two instances, loopback
# only) for SECONDS (default 40), CLIENTS clients (default 4) asking one after another,
# while: at 5 s one instance is killed with SIGKILL (and stays down); at 12 s PostgreSQL is
# stopped, and started again 3 s later; at 24 s Redis is paused (SIGSTOP) for 5 s.
# Prints the answers by status, the uses answered 200, the uses stored, the totals
# answered more than once and the 502s. Goal: stored = answered exactly, no total
# answered twice, no 502 while one instance is down.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
clients=${2:-4}
pg_bin=${TALMERIC_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}

tools/cluster --detach >/dev/null
pointer="${TMPDIR:-/tmp}/talmeric-cluster-$(id -u).folder"
folder=$(cat "$pointer")
trap 'tools/cluster stop >/dev/null' EXIT
# shellcheck disable=SC1091
. "$folder/env"
pid_of() { awk -v n="$1" '$1 == n { p = $2 } END { print p }' "$folder/pids"; }
as_server=()
[ "$(id -u)" -eq 0 ] && as_server=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
pg_port=$(sed -n 's|.*@127\.0\.0\.1:\([0-9]*\)/.*|\1|p' <<<"$CLUSTER_DATABASE_URL")

python3 - "$CLUSTER_FRONT" "$seconds" "$clients" >"$folder/load.out" <<'PY' &
import re, sys, threading, time, urllib.request, urllib.error
front, seconds, clients = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
end = time.monotonic() + seconds
lock = threading.Lock()
statuses, totals = {}, []
def client():
    while time.monotonic() < end:
        try:
            with urllib.request.urlopen(f"http://{front}/count/count.asp?id=35001", timeout=30) as r:
                body, status = r.read(), r.status
        except urllib.error.HTTPError as e:
            body, status = b"", e.code
        except Exception:
            body, status = b"", 0
        with lock:
            statuses[status] = statuses.get(status, 0) + 1
            if status == 200:
                numbers = re.findall(rb"(\d+)&nbsp;", body)
                totals.append(int(numbers[1]) if len(numbers) >= 2 else -1)
        if status != 200:
            time.sleep(0.05)
threads = [threading.Thread(target=client) for _ in range(clients)]
for t in threads: t.start()
for t in threads: t.join()
print("statuses", " ".join(f"{k}:{v}" for k, v in sorted(statuses.items())))
print("answered", len(totals))
print("duplicates", len(totals) - len(set(totals)))
print("bad", sum(1 for t in totals if t < 0))
PY
load=$!

sleep 5
echo "$(date +%T) kill -KILL service-1"
kill -KILL "$(pid_of service-1)"
sleep 7
echo "$(date +%T) stop PostgreSQL"
kill -INT "$(pid_of postgres)"
while kill -0 "$(pid_of postgres)" 2>/dev/null; do sleep 0.1; done
sleep 3
echo "$(date +%T) start PostgreSQL"
setsid "${as_server[@]}" "$pg_bin/postgres" -D "$folder/postgres/data" -c listen_addresses=127.0.0.1 \
  -c port="$pg_port" -c unix_socket_directories= -c max_connections=50 \
  >>"$folder/postgres.log" 2>&1 &
echo "postgres $!" >>"$folder/pids"
sleep 9
echo "$(date +%T) pause Redis 5 s"
kill -STOP "$(pid_of redis)"
sleep 5
kill -CONT "$(pid_of redis)"
wait "$load"

stored=$(PGPASSFILE=$CLUSTER_PGPASSFILE "$pg_bin/psql" -Atqc \
  "SELECT coalesce(sum(uses), 0) FROM total_uses WHERE id = '35001'" "$CLUSTER_DATABASE_URL")
cat "$folder/load.out"
answered=$(awk '$1 == "answered" { print $2 }' "$folder/load.out")
duplicates=$(awk '$1 == "duplicates" { print $2 }' "$folder/load.out")
bad_gateway=$(awk '$1 == "statuses" { for (i = 2; i <= NF; i++) if ($i ~ /^502:/) { sub(/^502:/, "", $i); print $i } }' "$folder/load.out")
echo "stored $stored"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
[ "$stored" = "$answered" ] && echo "goal stored = answered: met" || { echo "goal stored = answered: NOT met"; status=1; }
[ "$duplicates" = 0 ] && echo "goal no total answered twice: met" || { echo "goal no total answered twice: NOT met"; status=1; }
[ -z "$bad_gateway" ] && echo "goal no 502: met" || { echo "goal no 502: NOT met ($bad_gateway)"; status=1; }
exit $status
