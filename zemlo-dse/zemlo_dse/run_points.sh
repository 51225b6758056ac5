#!/bin/sh
# Runs zemlo-xml on design points under a time-out, as one job of GNU
# parallel. The exit status of zemlo-xml is a point's outcome and goes to
# <folder>/<n>.status; the job itself fails only when it is interrupted,
# which leaves the status of the point in hand unwritten, so that the next
# sweep runs it again (the driver hands on only points without an outcome).
# So on many hosts a failed job is one that its host failed (ssh's 255, a
# transfer), which GNU parallel runs again on another host, and a point
# that fails on its own is never run twice.
# Only builtins besides zemlo-xml (and, on a host, the three small programs
# that send a point's files back, far cheaper than a transfer): every other
# program started (a process start costs milliseconds) would cost a short
# point a good part of its run. So the time-out is zemlo-xml's own --timeout, which
# ends the run with an error document saying so; a CPU time limit a little
# above it ends a run that would outlast that.
# On a host (--print), each point's files come back on standard output, in
# the job's own ssh connection, rather than in a transfer each (every ssh
# or rsync call costs a short point more than its run): a header "zemlo-dse
# point N STATUS", the sizes of the output document and the log as wc -c
# prints them, the two files, and "zemlo-dse end N", which a point cut off
# lacks. The point's files are then removed from the host. With --input,
# each point's input document comes as the argument after its number, in
# the job's command, rather than in a transfer of its own.
# Usage: run_points.sh [--print [--input]] TIMEOUT ZEMLO_XML SYSTEM DESIGN_SPACE FOLDER N [INPUT]...
# (files of point n: FOLDER/n.in.xml read, or written from INPUT;
# FOLDER/n.out.xml, .log, .status written; TIMEOUT 0: no limit)
print= input=
if [ "$1" = --print ]; then print=1; shift; fi
if [ "$1" = --input ]; then input=1; shift; fi
seconds=$1 zemlo_xml=$2 system=$3 space=$4 folder=$5
shift 5
[ -d "$folder" ] || mkdir -p "$folder" || exit 1  # a host's first job with --input
trap 'exit 130' HUP INT TERM
# No banners of SystemC and ZemLO in every point's log.
SC_COPYRIGHT_MESSAGE=DISABLE
export SC_COPYRIGHT_MESSAGE
limit=
if [ "$seconds" -gt 0 ]; then
  limit=--timeout=$seconds
  ulimit -t $((seconds + 10))
fi
while [ $# -gt 0 ]; do
  point=$1 stem=$folder/$1
  shift
  if [ -n "$input" ]; then
    printf '%s' "$1" > "$stem.in.xml" || exit 1
    shift
  fi
  # No status until the run has ended (a record left by an earlier run that
  # could not be read is emptied), and an empty document unless zemlo-xml
  # writes one (also for the return from remote hosts).
  [ -e "$stem.status" ] && : > "$stem.status"
  : > "$stem.out.xml"
  "$zemlo_xml" "$system" \
    --xml_system_configuration="$stem.in.xml" --xml_system_metrics="$stem.out.xml" \
    --xml_system_metrics_definition="$space" $limit > "$stem.log" 2>&1
  status=$?
  # Hang-up, interrupt and terminate come from whoever stops the sweep: they
  # say nothing of the point.
  case $status in 129|130|143) exit "$status" ;; esac
  echo "$status" > "$stem.status"
  if [ -n "$print" ]; then
    echo "zemlo-dse point $point $status"
    wc -c "$stem.out.xml" "$stem.log" && cat "$stem.out.xml" "$stem.log" && echo "zemlo-dse end $point" || exit 1
    rm -f "$stem.in.xml" "$stem.out.xml" "$stem.log" "$stem.status"
  fi
done
