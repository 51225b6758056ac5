#!/bin/sh
# ssh for the jobs of a sweep over many hosts (GNU parallel's --ssh, which
# rsync also runs). A host the driver found gone has a mark in DOWN named
# user@host:port (each part as given, or empty): a call to it fails at once
# with ssh's status for a failed connection, 255, and says nothing, so that
# GNU parallel runs the job on another host without a connection attempt
# and its messages. Only builtins: this runs for every transfer of a point.
# Usage: ssh_hosts.sh DOWN SSH [OPTION...] HOST [COMMAND...]
down=$1
shift
user= port= host= want= first=1
for a in "$@"; do
  if [ -n "$first" ]; then first=; continue; fi  # the ssh program
  if [ -n "$want" ]; then
    case $want in -l) user=$a ;; -p) port=$a ;; esac
    want=
    continue
  fi
  case $a in
    -l|-p|-[BbcDEeFIiJLmOoQRSWw]) want=$a ;;
    -l*) user=${a#-l} ;;
    -p*) port=${a#-p} ;;
    -*) ;;
    *) host=$a; break ;;
  esac
done
case $host in *@*) user=${host%%@*} host=${host#*@} ;; esac
[ -e "$down/$user@$host:$port" ] && exit 255
exec "$@"
