#!/bin/sh
# A program whose --help names one option its manual page lacks.
echo "Usage: talmeric-cli [--json] [--help] [--undocumented]"
