# Shared by the results load scripts (sourced): each page driven with wrk (2 threads,
# 8 connections) for $seconds, printed as a table row of p50, p99, requests a second and
# the p99 against the first row's (the yardstick). Needs $work, a scratch folder.

wrk_yardstick=
# The p99 of the last row, in milliseconds.
wrk_p99=

# A duration as wrk prints it (us, ms or s), in milliseconds.
in_ms() {
  awk '{ v = $1; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
         else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } printf "%.2f", v }'
}

# wrk_header WIDTH: the table's heading, its first column WIDTH wide.
wrk_header() {
  printf "%-${1}s %10s %10s %10s %12s\n" page "p50 ms" "p99 ms" "req/s" "p99 / yard"
}

# wrk_row WIDTH SCRIPT URL LABEL: drives URL and prints its row under LABEL (cut to
# WIDTH); a failed answer ends the script, named SCRIPT in the message.
wrk_row() {
  local width=$1 script=$2 url=$3 label=$4 p50 rate failed
  wrk -t2 -c8 -d"${seconds}s" --latency "$url" >"$work/wrk"
  p50=$(sed -n 's/^ *50% *\([0-9.]*[mu]*s\).*/\1/p' "$work/wrk" | in_ms)
  wrk_p99=$(sed -n 's/^ *99% *\([0-9.]*[mu]*s\).*/\1/p' "$work/wrk" | in_ms)
  rate=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$work/wrk")
  failed=$(sed -n 's/^ *Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p' "$work/wrk")
  [ -z "$failed" ] || { echo "$script: $label: $failed failed answers" >&2; exit 1; }
  [ -n "$wrk_yardstick" ] || wrk_yardstick=$wrk_p99
  printf "%-${width}s %10s %10s %10s %12s\n" "${label:0:$width}" "$p50" "$wrk_p99" "$rate" \
    "$(awk -v a="$wrk_p99" -v b="$wrk_yardstick" 'BEGIN { printf "%.1f", a / b }')"
}
