#!/usr/bin/env bash
# Runs a program in a scratch folder and fails when it does not exit 0 or
# prints a warning or an error: the examples a new user runs first are clean.
# Usage: runs_clean.sh PROGRAM [ARGUMENT...]
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
program=$(realpath "$1")
shift
out=$(cd "$work" && "$program" "$@" 2>&1)
status=$?
if [ $status -ne 0 ]; then echo "$program exited with $status:"; echo "$out"; exit 1; fi
if echo "$out" | grep -E "Warning|Error"; then echo "$program is not clean (above)"; exit 1; fi
echo "$program ran clean"
