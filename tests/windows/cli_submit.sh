#!/usr/bin/env bash
# talmeric-cli.exe --submit under Wine, over WinINet, against a talmeric-service of its own
# (fresh database, free loopback port): the result is shared and its standing printed.
# Usage: cli_submit.sh BUILD_FOLDER talmeric-cli.exe TALMERIC_SERVICE
set -euo pipefail
build=$1 cli=$2 service=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
# shellcheck source=loopback_service.sh
source "$here/tests/windows/loopback_service.sh"
NUMBER_OF_PROCESSORS=2 "$here/tools/wine-run" "$build" "$cli" --submit --service "http://127.0.0.1:$port" \
  >"$work/out.txt" 2>"$work/err.txt" || { cat "$work/out.txt" "$work/err.txt"; exit 1; }
cat "$work/out.txt" "$work/err.txt"
# The service holds the result the program says it shared.
grep -q "faster than" "$work/out.txt"
page=$(grep -o "http://127.0.0.1:$port/results/[0-9a-f]*" "$work/out.txt" | head -n 1)
[ -n "$page" ] && curl -sf --max-time 5 "$page" >/dev/null
echo "the result was shared and its page answers"
