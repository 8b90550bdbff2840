#!/bin/sh
# Usage: help_options_in_manpage.sh PROGRAM MANPAGE.scd
# Fails when a long option that PROGRAM --help prints is not described (in bold, as
# *--option*) in the scdoc source of its manual page.
set -eu
program=$1
page=$2

help=$("$program" --help)
options=$(printf '%s\n' "$help" | grep -o -e '--[a-z][a-z0-9-]*' | sort -u)
if [ -z "$options" ]; then
  echo "$program --help prints no long option" >&2
  exit 1
fi

missing=0
for option in $options; do
  if ! grep -q -F -e "*$option*" -e "*$option=" "$page"; then
    echo "$page: $option (from $program --help) is not described" >&2
    missing=1
  fi
done
exit $missing
