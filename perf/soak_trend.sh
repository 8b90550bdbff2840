# shellcheck shell=bash
# Shared by the soak scripts (sourced): their arguments, the warm-up of a run and the trend of a figure
# after it. A run's samples are kept in a file of lines "T VALUE..." (T in seconds since
# the start).

# soak_arguments NAME "$@": reads a soak script's arguments, MINUTES or --check, into
# check (yes or no), seconds (the run's length) and interval (between samples).
# shellcheck disable=SC2034  # check, seconds and interval are the caller's
soak_arguments() {
  local name=$1
  shift
  check=no
  if [ "${1:-}" = --check ]; then
    check=yes
    seconds=60
    interval=10
  else
    local minutes=${1:?usage: perf/$name.sh MINUTES|--check [BUILD_DIR]}
    [[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "$name: MINUTES is a whole number" >&2; exit 2; }
    seconds=$((minutes * 60))
    interval=${SOAK_INTERVAL:-60}
  fi
}

# soak_warmup SECONDS: the warm-up left out of the trends: 5 minutes or a tenth of the
# run, whichever is longer, but at most half the run.
soak_warmup() {
  awk -v t="$1" 'BEGIN { w = t / 10; if (w < 300) w = 300; if (w > t / 2) w = t / 2; printf "%d", w }'
}

# soak_fit FILE COLUMN FROM: the least-squares line through the samples of COLUMN (2 is
# the first value) taken at FROM seconds or later. Prints "SLOPE_PER_HOUR FIRST LAST N":
# the line's rise per hour, the first and last sample of the span, and how many there are.
soak_fit() {
  awk -v c="$2" -v from="$3" '$1 >= from {
      n++; x = $1 / 3600; y = $c; sx += x; sy += y; sxx += x * x; sxy += x * y
      if (n == 1) first = y; last = y }
    END { d = n * sxx - sx * sx; slope = (n > 1 && d > 0) ? (n * sxy - sx * sy) / d : 0
          printf "%.3f %s %s %d\n", slope, first, last, n }' "$1"
}

# soak_third FILE COLUMN FROM WHICH STAT: the median or the lowest (STAT: median|min) of
# COLUMN over the first or last third (WHICH: first|last) of the samples taken at FROM
# seconds or later.
soak_third() {
  awk -v c="$2" -v from="$3" '$1 >= from { print $c }' "$1" | awk -v which="$4" -v stat="$5" '
    { v[NR] = $1 }
    END { k = int(NR / 3); if (k < 1) k = 1
          lo = (which == "first") ? 1 : NR - k + 1; hi = (which == "first") ? k : NR
          m = 0; for (i = lo; i <= hi; i++) w[++m] = v[i]
          for (i = 2; i <= m; i++) { t = w[i]; j = i - 1; while (j > 0 && w[j] > t) { w[j + 1] = w[j]; j-- } w[j + 1] = t }
          if (stat == "min") { print w[1]; exit }
          printf "%s\n", (m % 2) ? w[(m + 1) / 2] : (w[m / 2] + w[m / 2 + 1]) / 2 }'
}
