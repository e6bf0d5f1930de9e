#!/bin/sh
# The installed applet under a real X server with a window manager, in
# German: the language module is taken (event 37004, no 37003), and the
# sheet closes cleanly (exit status 0) with Escape after a run started by
# "Synchronize Now" and while one runs. Skipped without Xvfb, openbox and
# xdotool. Screenshots go to SHOTS/.
# Usage: german_sheet.sh PREFIX SCREEN_GRAB SHOTS
set -u
prefix=$1 grab=$2 shots=$3
for tool in Xvfb openbox xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
cleanup() {
  [ -n "${sheet:-}" ] && kill "$sheet" 2>/dev/null
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work" KAVTEC_MACHINE_DIR="$work/machine" KAVTEC_USER_DIR="$work/user" XDG_RUNTIME_DIR="$work/run"
export LCS_SIMULATED_CLOCK="$work/clock"
mkdir -p "$work/machine" "$work/user" "$work/run" "$shots" && chmod 700 "$work/run"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
failed=0
fail() { echo "FAIL: $*"; failed=1; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
wm=$!

"$prefix/bin/qnlog" settings --types all >/dev/null
key='HKLM\Software\Lumetra\ChronoSet'
# A server that refuses at once: the run ends quickly and fails.
"$prefix/bin/kvreg" set "$key" "Primary Server Address" 127.0.0.1:9
"$prefix/bin/kvreg" set "$key" "Primary Server NTP" --type binary 01

window() { # waits (up to 60 s, a loaded machine) for the sheet's window and prints its id
  for i in $(seq 1200); do
    w=$(xdotool search --onlyvisible --name '^Lumetra ChronoSet$' 2>/dev/null | head -n 1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  return 1
}

run_sheet() { # name wait-after-start: opens the sheet, starts a run, closes it
  name=$1 pause=$2
  LANG=de_DE.UTF-8 LC_ALL= LANGUAGE= "$prefix/bin/lcs" >"$work/lcs.out" 2>&1 &
  sheet=$!
  w=$(window) || { fail "$name: no sheet window ($(cat "$work/lcs.out"))"; kill $sheet; wait $sheet; sheet=; return; }
  sleep 0.3 # the window manager maps and focuses it
  xdotool windowactivate --sync "$w" 2>/dev/null
  "$grab" "$shots/german-$name-open.png"
  # Keys go through the X server's test extension to the focused window
  # (Qt ignores events sent straight to a window).
  # Activated again with the key: on a loaded machine the window manager
  # may not have given the sheet the focus yet when the grab returns.
  xdotool windowactivate --sync "$w" key alt+j 2>/dev/null # "&Jetzt synchronisieren"
  sleep "$pause"
  "$grab" "$shots/german-$name-closing.png"
  xdotool windowactivate --sync "$w" key Escape 2>/dev/null
  for i in $(seq 200); do kill -0 $sheet 2>/dev/null || break; sleep 0.05; done
  if kill -0 $sheet 2>/dev/null; then
    fail "$name: the sheet did not close on Escape"
    kill $sheet
  fi
  wait $sheet; rc=$?
  sheet=
  [ $rc -eq 0 ] || fail "$name: lcs ended with $rc: $(cat "$work/lcs.out")"
}

run_sheet during-run 0
run_sheet after-run 1.5

"$prefix/bin/lcs" status >"$work/status" 2>&1
grep -q "Keine Verbindung\|could not be synchronized" "$work/status" || fail "no run was made: $(cat "$work/status")"
"$prefix/bin/qnlog" list --type all --source 43 >"$work/events"
grep -q ' 37004 ' "$work/events" || fail "the German module was not loaded: $(cat "$work/events")"
grep -q ' 37003 ' "$work/events" && fail "versions differ: $(grep ' 37003 ' "$work/events")"
[ $failed -eq 0 ] && echo "all passed"
exit $failed
