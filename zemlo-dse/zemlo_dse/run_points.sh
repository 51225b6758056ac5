#!/bin/sh
# Runs design points as one job of GNU parallel: one zemlo-xml --batch for
# all of them, so that a point costs its own run and not a program's start
# (zemlo-xml forks each point from a process that has started once). The
# batch writes each point's exit status to <stem>.status once the point has
# ended; a point stopped by an interrupt of the sweep gets none, so that the
# next sweep runs it again (the driver hands on only points without an
# outcome). The job itself fails only when it is stopped, or when the batch
# could not run or record a point: a point's own failure is an outcome, and
# on many hosts a failed job is one that its host failed (ssh's 255, a
# transfer, a disk), which GNU parallel runs again on another host.
# Only builtins besides zemlo-xml (and, on a host, the three small programs
# that send the points' files back, once a job): a program started costs a
# short point a good part of its run. The time-out is zemlo-xml's own
# --timeout, which ends a run with an error document saying so; the batch
# kills a point still running 10 s after it, so no CPU time limit is set
# here (one on the batch would count all its points against one point's).
# On a host (--print), the points' files come back on standard output, in
# the job's own ssh connection, rather than in a transfer each (every ssh or
# rsync call costs a short point more than its run), once the batch has
# ended: for each point with a status, a header "zemlo-dse point NAME
# STATUS", the sizes of the output document and of the log as wc -c prints
# them, the two files, and "zemlo-dse end NAME", which a point cut off
# lacks. The points' files are then removed from the host. With --input,
# the points' names and input documents come in the job's command, as one
# argument of NAME and DOCUMENT alternating, separated by \001 (a byte no
# XML document holds), rather than in a transfer each.
# With --systems, each point's input is a system description of its own
# (<stem>.xml, the schedulability experiment's runs), run without a
# configuration or design space, and a run without a document has none
# (an empty one is not made for it).
# Usage: run_points.sh [--print] [--input] [--systems] TIMEOUT ZEMLO_XML SYSTEM DESIGN_SPACE FOLDER NAME...
# (with --input, one argument in place of the NAMEs; files of point NAME:
# FOLDER/NAME.in.xml, or FOLDER/NAME.xml with --systems, read, or written
# from its input; FOLDER/NAME.out.xml, .log, .status written; TIMEOUT 0: no
# limit)
print= input= systems=
while :; do
  case $1 in
    --print) print=1 ;;
    --input) input=1 ;;
    --systems) systems=1 ;;
    *) break ;;
  esac
  shift
done
seconds=$1 zemlo_xml=$2 system=$3 space=$4 folder=$5
shift 5
[ -d "$folder" ] || mkdir -p "$folder" || exit 1  # a host's first job with --input
trap 'exit 130' HUP INT TERM
# No banners of SystemC and ZemLO in every point's log.
SC_COPYRIGHT_MESSAGE=DISABLE
export SC_COPYRIGHT_MESSAGE

# $quoted: the word $1 in single quotes, as the batch splits the words of
# its lines (a quote inside as '\'').
quote() {
  quoted= rest=$1
  while :; do
    case $rest in
      *\'*)
        quoted=$quoted${rest%%\'*}\'\\\'\'
        rest=${rest#*\'} ;;
      *) quoted=\'$quoted$rest\'; return ;;
    esac
  done
}

if [ -n "$input" ]; then
  records=$1
  separator=$(printf '\001')
  set -f
  IFS=$separator
  set -- $records
  unset IFS
  set +f
fi
suffix=.in.xml
if [ -n "$systems" ]; then
  suffix=.xml
else
  quote "$system"
  common=$quoted
  quote "--xml_system_metrics_definition=$space"
  common="$common $quoted"
fi
list= names=
while [ $# -gt 0 ]; do
  name=$1 stem=$folder/$1
  shift
  if [ -n "$input" ]; then
    case $name in */*) [ -d "${stem%/*}" ] || mkdir -p "${stem%/*}" || exit 1 ;; esac
    printf '%s' "$1" > "$stem$suffix" || exit 1
    shift
  fi
  quote "$stem"
  if [ -n "$systems" ]; then
    list="$list$quoted$suffix --xml_system_metrics=$quoted.out.xml"
  else
    # an empty document unless zemlo-xml writes one: none of an earlier run
    # passes for this one's
    : > "$stem.out.xml"
    list="$list$common --xml_system_configuration=$quoted$suffix --xml_system_metrics=$quoted.out.xml"
  fi
  list="$list --log=$quoted.log --status=$quoted.status
"
  names="$names $name"
done
limit=
[ "$seconds" -gt 0 ] && limit=--timeout=$seconds
# The batch's summary is left out: the driver reads the points' files.
"$zemlo_xml" --batch=- $limit > /dev/null <<END_OF_POINTS
$list
END_OF_POINTS
status=$?
# A batch ended by a signal was stopped by whoever stops the sweep (its
# points stopped have no status); on a host nothing is sent back then.
[ "$status" -ge 128 ] && exit "$status"
[ -n "$print" ] || exit "$status"

# The files of the points with a status: their sizes from one wc, then one
# cat of them all between a header and an end line of each (two small files
# a point, written here), and one rm.
set -f
counted= sent= removed=
for name in $names; do
  stem=$folder/$name
  removed="$removed $stem$suffix $stem.out.xml $stem.log $stem.status $stem.head $stem.end"
  [ -e "$stem.status" ] || continue
  [ -e "$stem.out.xml" ] && counted="$counted $stem.out.xml"
  counted="$counted $stem.log"
done
sizes=
[ -n "$counted" ] && { sizes=$(wc -c $counted) || exit 1; }
set -- $sizes  # size and path of each file counted, in their order
for name in $names; do
  stem=$folder/$name
  [ -e "$stem.status" ] || continue
  read -r point_status < "$stem.status" || exit 1
  document=0
  [ -e "$stem.out.xml" ] && { document=$1; shift 2; }
  log=$1
  shift 2
  printf 'zemlo-dse point %s %s\n%s %s\n%s %s\n%s total\n' "$name" "$point_status" "$document" "$stem.out.xml" \
    "$log" "$stem.log" $((document + log)) > "$stem.head" || exit 1
  printf 'zemlo-dse end %s\n' "$name" > "$stem.end" || exit 1
  sent="$sent $stem.head"
  [ "$document" -gt 0 ] && sent="$sent $stem.out.xml"
  sent="$sent $stem.log $stem.end"
done
[ -z "$sent" ] || cat $sent || exit 1
rm -f $removed
exit "$status"
