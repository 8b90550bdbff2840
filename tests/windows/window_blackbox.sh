#!/usr/bin/env bash
# Runs the black-box test of talmeric.exe under Wine on a virtual screen, against a
# talmeric-service of its own (fresh database, free loopback port).
# Usage: window_blackbox.sh BUILD_FOLDER PROBE.exe PROGRAM.exe TALMERIC_SERVICE
set -euo pipefail
build=$1 probe=$2 program=$3 service=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
# shellcheck source=loopback_service.sh
source "$here/tests/windows/loopback_service.sh"
xvfb-run -a -s '-screen 0 1024x768x24' "$here/tools/wine-run" "$build" "$probe" "$program" "127.0.0.1:$port"
