#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own: a silent install puts the
# programs, the Start-menu entry and the uninstall entry in place; the installed program
# starts and shows its window; a silent uninstall leaves nothing behind.
# Usage: installer_test.sh BUILD_FOLDER talmeric-setup-x64.exe PROBE.exe
set -euo pipefail
build=$(cd "$1" && pwd) setup=$(realpath "$2") probe=$(realpath "$3")
here=$(cd "$(dirname "$0")/../.." && pwd)
work="$build/installer-test"
rm -rf "$work" && mkdir -p "$work"
wine_run() { "$here/tools/wine-run" "$work" "$@"; }
failures=0 passes=0
check() {  # check WHAT COMMAND...
  local what=$1; shift
  if "$@"; then passes=$((passes + 1)); else failures=$((failures + 1)); echo "FAILED: $what"; fi
}

wine_run "$setup" /S
prefix_user=$(ls -d "$work/wine-prefix/drive_c/users/"*/ | grep -v Public | head -n 1)
folder="$prefix_user/AppData/Local/Programs/TALMERIC"
menu="$prefix_user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/TALMERIC.lnk"
for file in talmeric.exe talmeric-cli.exe LICENSE.txt README.txt uninstall.exe; do
  check "$file is installed" test -f "$folder/$file"
done
check "the Start-menu entry exists" test -f "$menu"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TALMERIC'
check "the uninstall entry exists" wine_run reg query "$uninstall_key"

installed='C:\users\'"$(basename "$prefix_user")"'\AppData\Local\Programs\TALMERIC\talmeric.exe'
check "the installed program shows its window and ends with exit code 0" \
  xvfb-run -a -s '-screen 0 1024x768x24' "$here/tools/wine-run" "$work" "$probe" --shows "$installed"

# The uninstaller copies itself away and returns at once: wait for it to finish.
wine_run "$folder/uninstall.exe" /S
for _ in $(seq 100); do [ -e "$folder" ] || break; sleep 0.2; done
check "the program's folder is gone" test ! -e "$folder"
check "the Start-menu entry is gone" test ! -e "$menu"
check "the uninstall entry is gone" bash -c '! "$0" "$1" reg query "$2" >/dev/null 2>&1' \
  "$here/tools/wine-run" "$work" "$uninstall_key"
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
