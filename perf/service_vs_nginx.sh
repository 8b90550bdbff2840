#!/usr/bin/env bash
# Usage: perf/service_vs_nginx.sh PATH_TO_TALMERIC_SERVICE [SECONDS] [ROUNDS] [THREADS] [CONNECTIONS]
#
# Throughput of talmeric-service against nginx on the same machine, in one run. Starts the
# service (fresh database, free loopback port) and nginx (Debian's nginx-light, its own
# configuration in a temporary folder, another free loopback port) serving a file with
# the bytes of the service's /online.htm. Then, ROUNDS times in turn, wrk drives nginx's
# file, the service's /online.htm and the service's /count/count.asp (each a counted use)
# for SECONDS each. Prints requests per second of each and the ratios to nginx, and checks
# that no use was lost: the stored total equals the answered uses plus those still in
# flight when wrk stopped (at most one per connection).
set -euo pipefail

binary=${1:?usage: $0 PATH_TO_TALMERIC_SERVICE [SECONDS] [ROUNDS] [THREADS] [CONNECTIONS]}
seconds=${2:-5}
rounds=${3:-3}
threads=${4:-2}
connections=${5:-16}
nginx=${NGINX:-/usr/sbin/nginx}
id=35001

work=$(mktemp -d)
chmod 755 "$work"
service_pid=
nginx_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

"$binary" --port 0 --database "$work/counts.sqlite3" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/service.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "service_vs_nginx: the service did not start" >&2; cat "$work/service.err" >&2; exit 1; }
service="http://127.0.0.1:$port"

mkdir -p "$work/www" "$work/temp"
curl -sf -o "$work/www/online.htm" "$service/online.htm"
chmod -R a+rX "$work/www"
nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/temp;
  proxy_temp_path $work/temp;
  fastcgi_temp_path $work/temp;
  uwsgi_temp_path $work/temp;
  scgi_temp_path $work/temp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location = /online.htm { default_type "text/html; charset=GBK"; add_header Cache-Control no-store; }
  }
}
CONF
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/nginx.err" &
nginx_pid=$!
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/online.htm" && break
  sleep 0.1
done
cmp -s "$work/www/online.htm" <(curl -sf "http://127.0.0.1:$nginx_port/online.htm") ||
  { echo "service_vs_nginx: nginx does not serve the page" >&2; cat "$work/nginx.err" >&2; exit 1; }

# Runs wrk on url; prints "RATE ANSWERED" (answered: 2xx answers).
drive() {
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" "$1")
  local requests failed rate
  requests=$(sed -n 's/^ *\([0-9]*\) requests in .*/\1/p' <<<"$out")
  failed=$(sed -n 's/^ *Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p' <<<"$out")
  rate=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' <<<"$out")
  echo "$rate $((requests - ${failed:-0}))"
}

answered_uses=0
declare -a nginx_rates online_rates count_rates
for round in $(seq 1 "$rounds"); do
  read -r rate _ < <(drive "http://127.0.0.1:$nginx_port/online.htm")
  nginx_rates+=("$rate")
  read -r rate _ < <(drive "$service/online.htm")
  online_rates+=("$rate")
  read -r rate answered < <(drive "$service/count/count.asp?id=$id&sx=1&ys=9")
  count_rates+=("$rate")
  answered_uses=$((answered_uses + answered))
  echo "round $round: nginx ${nginx_rates[-1]}  /online.htm ${online_rates[-1]}  /count/count.asp ${count_rates[-1]} req/s"
done

kill -TERM "$service_pid"
wait "$service_pid" || { echo "service_vs_nginx: the service did not stop cleanly" >&2; exit 1; }
service_pid=
stored=$(sqlite3 "$work/counts.sqlite3" "SELECT uses FROM total_uses WHERE id = '$id'")
stored=${stored:-0}

mean() { printf '%s\n' "$@" | awk '{ s += $1 } END { printf "%.0f", s / NR }'; }
nginx_mean=$(mean "${nginx_rates[@]}")
online_mean=$(mean "${online_rates[@]}")
count_mean=$(mean "${count_rates[@]}")
online_ratio=$(awk -v a="$online_mean" -v b="$nginx_mean" 'BEGIN { printf "%.2f", a / b }')
count_ratio=$(awk -v a="$count_mean" -v b="$nginx_mean" 'BEGIN { printf "%.2f", a / b }')
in_flight=$((stored - answered_uses))

echo
echo "wrk -t$threads -c$connections, ${seconds}s per run, $rounds rounds; means in requests/s"
echo "nginx (static file, same bytes): $nginx_mean"
echo "service /online.htm:             $online_mean   ratio $online_ratio (goal >= 0.8)"
echo "service /count/count.asp:        $count_mean   ratio $count_ratio (goal >= 0.5)"
echo "uses answered: $answered_uses; stored: $stored; in flight at wrk's deadlines: $in_flight (at most $((connections * rounds)))"

if [ "$in_flight" -lt 0 ] || [ "$in_flight" -gt $((connections * rounds)) ]; then
  echo "service_vs_nginx: uses LOST or miscounted" >&2
  exit 1
fi
echo "service_vs_nginx: no use lost"
