#!/usr/bin/env bash
# Each web engine setting on its own, against the program's settings: memory and CPU of
# the process tree with the presence page loaded (perf/online_count_footprint), on a
# virtual screen (Xvfb) as a user runs it. The runs alternate, a round at a time, so that
# the machine's load falls on all of them alike; the medians are printed.
#
# Usage: perf/engine_settings.sh [build folder] [rounds] [seconds per run]
#        (default build/default, 3, 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
rounds="${2:-3}"
seconds="${3:-20}"
footprint="$build/perf/online_count_footprint"
[ -x "$footprint" ] || { echo "no $footprint: build it first" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec 5<> <(:)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <&5 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QTWEBENGINE_CHROMIUM_FLAGS
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# The engine switches the program used before these settings were chosen, and its own.
base="--disable-gpu --disable-gpu-compositing --renderer-process-limit=1 --disable-extensions \
--disable-background-networking --disable-component-update --no-first-run --disable-sync"
own="--single-process --disable-gpu --disable-gpu-compositing --disable-extensions \
--disable-background-networking --disable-component-update --no-first-run --disable-sync"
# Empty values: Qt's defaults (OpenGL through the window system, Qt Quick on OpenGL).
before="QTWEBENGINE_CHROMIUM_FLAGS=$base|QT_QUICK_BACKEND=|QT_XCB_GL_INTEGRATION="
names=(
  "program as built"
  "before"
  "before + Qt Quick in software, no OpenGL"
  "before + single process"
  "program + JS heap limit 16 MB"
  "program + JS lite mode"
  "program + unneeded features off"
  "program + low-end device mode"
  "program + one raster thread"
)
settings=(
  ""
  "$before"
  "QTWEBENGINE_CHROMIUM_FLAGS=$base"
  "QTWEBENGINE_CHROMIUM_FLAGS=$base --single-process|QT_QUICK_BACKEND=|QT_XCB_GL_INTEGRATION="
  "QTWEBENGINE_CHROMIUM_FLAGS=$own --js-flags=--max-old-space-size=16"
  "QTWEBENGINE_CHROMIUM_FLAGS=$own --js-flags=--lite-mode"
  "QTWEBENGINE_CHROMIUM_FLAGS=$own --disable-features=BackForwardCache,Translate,MediaRouter,OptimizationHints,PaintHolding --disable-site-isolation-trials"
  "QTWEBENGINE_CHROMIUM_FLAGS=$own --enable-low-end-device-mode"
  "QTWEBENGINE_CHROMIUM_FLAGS=$own --num-raster-threads=1"
)

for round in $(seq 1 "$rounds"); do
  for k in "${!settings[@]}"; do
    IFS='|' read -r -a assignments <<<"${settings[$k]}"
    out=$(env "${assignments[@]}" "$footprint" "$seconds" 2>/dev/null || true)
    pss=$(sed -n 's/.*PSS \([0-9.]*\) MB.*/\1/p' <<<"$out")
    uss=$(sed -n 's/.*USS \([0-9.]*\) MB.*/\1/p' <<<"$out")
    rss=$(sed -n 's/.*RSS \([0-9.]*\) MB.*/\1/p' <<<"$out")
    cpu=$(sed -n 's/.*s: \([0-9.]*\) % of one core/\1/p' <<<"$out")
    shown=$(sed -n 's/.*ticks, \([0-9]*\) of them showed the count/\1/p' <<<"$out")
    processes=$(sed -n 's/.*peak (\([0-9]*\) processes).*/\1/p' <<<"$out")
    echo "$k ${pss:-0} ${rss:-0} ${cpu:-0} ${shown:-0} ${uss:-0}" >>"$work/results"
    echo "round $round: ${names[$k]}: PSS ${pss:-?} MB, USS ${uss:-?} MB, RSS ${rss:-?} MB," \
      "CPU ${cpu:-?} %," \
      "${shown:-0} ticks showed the count, ${processes:-?} processes"
  done
done

echo
echo "medians over $rounds rounds of $seconds s:"
for k in "${!settings[@]}"; do
  awk -v k="$k" -v name="${names[$k]}" '$1 == k { p[++n] = $2; r[n] = $3; c[n] = $4; s[n] = $5; u[n] = $6 }
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    END { printf "%-42s PSS %6.1f  USS %6.1f  RSS %6.1f MB  CPU %5.2f %%  count in %d ticks\n",
          name, median(p, n), median(u, n), median(r, n), median(c, n), median(s, n) }' "$work/results"
done
