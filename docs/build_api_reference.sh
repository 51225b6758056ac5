#!/usr/bin/env bash
# Builds the API reference and fails on any doxygen warning (doxygen's own
# status does not count them).
# Usage: build_api_reference.sh DOXYGEN DOXYFILE OUTPUT_DIR
set -euo pipefail
doxygen=$1 doxyfile=$2 out=$3
if [ -z "$doxygen" ] || [ "${doxygen%-NOTFOUND}" != "$doxygen" ]; then
  echo "doxygen is not installed: bash scripts/setup.sh installs it, then configure again"
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
"$doxygen" "$doxyfile"
log=$out/warnings.log
if [ -s "$log" ]; then
  echo "doxygen warned ($(grep -c . "$log") lines of $log):"
  cat "$log"
  exit 1
fi
[ -s "$out/html/index.html" ] || { echo "doxygen wrote no $out/html/index.html"; exit 1; }
echo "API reference: $out/html/index.html"
