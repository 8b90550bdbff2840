#!/usr/bin/env bash
# Usage: perf/cluster_load.sh [SECONDS] [THREADS] [CONNECTIONS]
#
# wrk against the nginx front of tools/cluster, first with one talmeric-service instance
# behind it, then with two: the hit counter (/count/count.asp, each request a use counted
# in PostgreSQL) and the presence page (/online.htm, each request a Redis round trip, sent
# with a client cookie as the program's browser does). Prints requests per second for each
# and checks that PostgreSQL's total equals the uses answered 200, plus at most the ones
# in flight when wrk stopped (one per connection). With one instance, the hit counter is
# also driven directly, without nginx: those uses carry no front request id, and the
# instance records each under an id of its own. Last, the Redis presence script alone
# (redis-benchmark), the ceiling one Redis sets on presence loads.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
threads=${2:-2}
connections=${3:-16}
cookie="talmeric_client=0123456789abcdef0123456789abcdef"
pg_bin=${TALMERIC_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}

work=$(mktemp -d)
cleanup() {
  tools/cluster stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# wrk's figures: requests, non-2xx answers, requests per second.
run_wrk() {
  local out=$1
  shift
  wrk -t"$threads" -c"$connections" -d"${seconds}s" "$@" >"$out"
  local requests failed rate
  requests=$(sed -n 's/^ *\([0-9]*\) requests in .*/\1/p' "$out")
  failed=$(sed -n 's/^ *Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p' "$out")
  rate=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$out")
  echo "$requests ${failed:-0} $rate"
}

declare -A count_rate online_rate
status=0
for instances in 1 2; do
  tools/cluster stop >/dev/null 2>&1 || true
  tools/cluster start --instances "$instances" --detach >"$work/cluster.out"
  folder=$(sed -n 's/^cluster: up in //p' "$work/cluster.out")
  # shellcheck disable=SC1091
  source "$folder/env"
  front=$CLUSTER_FRONT

  warmup=20
  for _ in $(seq 1 "$warmup"); do
    curl -sf -o /dev/null "http://$front/count/count.asp?id=35001"
  done

  read -r requests failed rate < <(run_wrk "$work/count-$instances" \
    "http://$front/count/count.asp?id=35001")
  count_rate[$instances]=$rate
  answered=$((requests - failed + warmup))
  # Every instance finishes what it has in flight before the totals are read.
  sleep 1
  stored=$(PGPASSFILE=$CLUSTER_PGPASSFILE "$pg_bin/psql" -X -Atq -d "$CLUSTER_DATABASE_URL" \
    -c "SELECT coalesce(sum(uses), 0) FROM total_uses")
  verdict="ok"
  if [ "$stored" -lt "$answered" ] || [ "$stored" -gt $((answered + connections + failed)) ]; then
    verdict="MISMATCH"
    status=1
  fi
  echo "== $instances instance(s): /count/count.asp ${rate} req/s; answered 200: $answered" \
    "(non-2xx $failed), stored total: $stored -> $verdict"

  if [ "$instances" = 1 ]; then
    before=$stored
    read -r requests failed direct_rate < <(run_wrk "$work/direct" \
      "http://127.0.0.1:${CLUSTER_INSTANCES%% *}/count/count.asp?id=35001")
    answered=$((requests - failed))
    sleep 1
    stored=$(PGPASSFILE=$CLUSTER_PGPASSFILE "$pg_bin/psql" -X -Atq -d "$CLUSTER_DATABASE_URL" \
      -c "SELECT coalesce(sum(uses), 0) FROM total_uses")
    verdict="ok"
    if [ $((stored - before)) -lt "$answered" ] ||
      [ $((stored - before)) -gt $((answered + connections + failed)) ]; then
      verdict="MISMATCH"
      status=1
    fi
    echo "== 1 instance, direct: /count/count.asp ${direct_rate} req/s; answered 200: $answered" \
      "(non-2xx $failed), stored: $((stored - before)) -> $verdict"
  fi

  read -r requests failed rate < <(run_wrk "$work/online-$instances" -H "Cookie: $cookie" \
    "http://$front/online.htm")
  online_rate[$instances]=$rate
  echo "== $instances instance(s): /online.htm ${rate} req/s (non-2xx $failed)"
done

redis_port=${CLUSTER_PRESENCE_URL##*:}
script="local t = redis.call('TIME') local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000) redis.call('ZADD', KEYS[1], now, ARGV[2]) redis.call('PEXPIRE', KEYS[1], ARGV[1]) redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - ARGV[1]) return redis.call('ZCARD', KEYS[1])"
redis_rate=$(redis-benchmark -h 127.0.0.1 -p "$redis_port" -c "$connections" -n 200000 \
  -r 1000000 -q EVAL "$script" 1 bench:online 30000 __rand_int__ |
  tr '\r' '\n' | sed -n 's/.*: \([0-9.]*\) requests per second.*/\1/p' | tail -n 1)

echo
echo "summary (wrk -t$threads -c$connections -d${seconds}s through nginx):"
printf '  %-22s %12s %12s\n' "" "1 instance" "2 instances"
printf '  %-22s %12s %12s\n' "/count/count.asp" "${count_rate[1]}" "${count_rate[2]}"
printf '  %-22s %12s %12s\n' "/online.htm" "${online_rate[1]}" "${online_rate[2]}"
echo "  /count/count.asp direct to the instance (no front id): ${direct_rate} req/s"
echo "  Redis presence script alone (redis-benchmark, 1,000,000 keys): ${redis_rate} calls/s"
exit "$status"
