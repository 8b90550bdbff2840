#!/usr/bin/env bash
# The size of the Windows installers and zips that tools/package built, against the goal
# for the x64 installer (under 3 MB, 3,000,000 bytes: what a download of the program
# costs a person on a slow line).
# Usage: perf/windows_installer_size.sh   (after tools/package)
set -euo pipefail
cd "$(dirname "$0")/.."
installer=build/packages/talmeric-setup-x64.exe
[ -f "$installer" ] || { echo "no $installer: run tools/package first" >&2; exit 1; }
for file in build/packages/talmeric-setup-*.exe build/packages/talmeric-*.zip; do
  printf '%-48s %9d bytes\n' "$file" "$(stat -c %s "$file")"
done
size=$(stat -c %s "$installer")
if [ "$size" -lt 3000000 ]; then
  echo "x64 installer: $size bytes, goal under 3,000,000: met"
else
  echo "x64 installer: $size bytes, goal under 3,000,000: not met"
fi
