#!/usr/bin/env bash
# Usage: perf/first_run.sh [BASE]   (as root, on Debian, with debootstrap installed)
#
# Clone to window on a fresh Debian 12: a new system made with `debootstrap bookworm`
# (or a copy of BASE, a tree debootstrap made and nothing has touched since), the
# committed HEAD of this repository cloned into it, and `./tools/run` run inside it
# under `xvfb-run -a`, until the program's start-up box is on the screen. Then the box
# is answered and the main window awaited as well.
#
# Prints the seconds from the clone's start to each step, and the CPU time tools/run's
# set-up and build took (on a shared machine the wall time also holds others' work). The measuring harness (Xvfb,
# xauth, xdotool) is installed into the new system before the clock starts; its time is
# printed apart. Everything lives in a temporary folder under /var/tmp, removed at the end.
# Goal: clone to start-up box < 360 s.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "first_run: run it as root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "first_run: apt-get install debootstrap" >&2; exit 1; }

work=$(mktemp -d /var/tmp/talmeric-first-run.XXXXXX)
root=$work/root
mounted=()
cleanup() {
  # Every process still running inside the new system, by its own id.
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
  done
  sleep 1
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

seconds() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }'; }

if [ -n "$base" ]; then
  cp -a "$base" "$root"
else
  echo "debootstrap bookworm..."
  debootstrap bookworm "$root" "$mirror" >"$work/debootstrap.log"
fi
for point in proc sys dev dev/pts; do
  case $point in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    dev) mount --bind /dev "$root/dev" ;;
    dev/pts) mount -t devpts devpts "$root/dev/pts" ;;
  esac
  mounted+=("$root/$point")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_system() { chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

start=$(date +%s.%N)
in_system bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends xvfb xauth xdotool >/dev/null'
echo "harness (xvfb, xauth, xdotool) installed in $(seconds "$start") s, not counted"

# The window's steps, timed from the clone's start (passed in), inside the virtual screen.
cat >"$root/root/first-run-steps" <<'EOF'
#!/bin/bash
start=$1
seconds() { awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }'; }
cd /root/talmeric
setsid ./tools/run >/root/tools-run.log 2>&1 &
run=$!
building=
await() {
  until xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    if [ -z "$building" ] && grep -q '^\[1/' /root/tools-run.log; then
      building=$(seconds)
      echo "packages installed and configured after $building s; building"
    fi
    if ! kill -0 "$run" 2>/dev/null; then
      echo "tools/run ended before '$1' showed; its last lines:"
      tail -n 30 /root/tools-run.log
      exit 1
    fi
    sleep 0.5
  done
}
await BORVALIX
echo "start-up box on the screen after $(seconds) s"
# CPU time of everything tools/run waited for (packages, configure, build): what an idle
# machine would spend; the wall time above also holds other work on a shared machine.
read -r user system < <(cut -d' ' -f16,17 "/proc/$run/stat")
echo "CPU time of tools/run's set-up and build: $(( (user + system) / $(getconf CLK_TCK) )) s"
# Answer the box (OK) until it has gone; no window manager runs here to activate it.
while box=$(xdotool search --onlyvisible --name BORVALIX 2>/dev/null | head -n 1) && [ -n "$box" ]; do
  xdotool key --window "$box" Return >/dev/null 2>&1 || true
  sleep 0.2
done
xdotool keyup Return >/dev/null 2>&1 || true
await TALMERIC
echo "main window on the screen after $(seconds) s"
grep -E '^(Installing|start-service)' /root/tools-run.log | cut -c1-200
kill -- "-$run" 2>/dev/null
exit 0
EOF
chmod +x "$root/root/first-run-steps"

start=$(date +%s.%N)
git clone --quiet "$repo" "$root/root/talmeric"
echo "cloned in $(seconds "$start") s"
in_system xvfb-run -a /root/first-run-steps "$start"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
