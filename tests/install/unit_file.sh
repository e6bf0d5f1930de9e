#!/bin/sh
# The installed lcsserv.service: it runs the program of this prefix, and
# systemd's own checker accepts it. Prints systemd's exposure score.
# Usage: unit_file.sh PREFIX LIBDIR   (exit 77: skipped)
set -eu
prefix=$1 libdir=$2
unit=$prefix/$libdir/systemd/system/lcsserv.service
[ -f "$unit" ] || { echo "missing: $unit"; exit 1; }
grep -qx "ExecStart=$prefix/$libdir/lcsserv" "$unit" || { echo "ExecStart does not name $prefix/$libdir/lcsserv:"; grep ExecStart "$unit"; exit 1; }
[ -x "$prefix/$libdir/lcsserv" ] || { echo "missing program $prefix/$libdir/lcsserv"; exit 1; }
if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: systemd-analyze is not installed"; exit 77
fi
# The unit names its man pages; they are the ones of this prefix.
out=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1)
rc=$?
# Without scdoc the build has no man pages for the unit's Documentation=.
if [ ! -f "$prefix/share/man/man8/lcsserv.8" ]; then
  out=$(printf '%s\n' "$out" | grep -v "Command 'man " || true)
  [ -n "$out" ] || rc=0
fi
[ $rc -eq 0 ] || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "systemd-analyze verify: $out"; exit 1; }
systemd-analyze security --offline=true --no-pager "$unit" 2>/dev/null | grep 'Overall exposure level' || true
