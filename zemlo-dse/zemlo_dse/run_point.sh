#!/bin/sh
# Runs zemlo-xml on one design point under a time-out, as one job of GNU
# parallel. The exit status of zemlo-xml is the point's outcome and goes to
# <stem>.status; the job itself fails only when it is interrupted, which
# leaves no status, so that --resume-failed runs the point again.
# Usage: run_point.sh TIMEOUT ZEMLO_XML SYSTEM DESIGN_SPACE STEM
# (files: STEM.in.xml read; STEM.out.xml, STEM.log, STEM.status written)
seconds=$1 zemlo_xml=$2 system=$3 space=$4 stem=$5
trap 'exit 130' HUP INT TERM
rm -f "$stem.out.xml" "$stem.status"
timeout --foreground -k 10 "$seconds" "$zemlo_xml" "$system" \
  --xml_system_configuration="$stem.in.xml" --xml_system_metrics="$stem.out.xml" \
  --xml_system_metrics_definition="$space" > "$stem.log" 2>&1
status=$?
# Hang-up, interrupt and terminate come from whoever stops the sweep: they
# say nothing of the point.
case $status in 129|130|143) exit "$status" ;; esac
# Every file is returned from a remote host, even when zemlo-xml wrote none.
[ -e "$stem.out.xml" ] || : > "$stem.out.xml"
echo "$status" > "$stem.status.part" && mv "$stem.status.part" "$stem.status"
