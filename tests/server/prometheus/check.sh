#!/bin/sh
# Usage: check.sh DEPLOY_FOLDER TEST_FOLDER
# promtool accepts the Prometheus scrape example and its alert rules, and each alert fires
# on the series that should raise it (promtool test rules). Exits 77 (skipped) only when
# promtool, from Debian's prometheus package, is not installed.
set -eu
deploy=$1
tests=$2
if ! command -v promtool >/dev/null 2>&1; then
  echo "promtool not found (Debian package prometheus): the Prometheus files are not checked" >&2
  exit 77
fi
promtool check config "$deploy/prometheus/prometheus.yml"
promtool check rules "$deploy/prometheus/talmeric-alerts.yml"
promtool test rules "$tests/talmeric-alerts.test.yml"
