#!/bin/sh
# The installed desktop programs answer --help, --version and an unknown
# option on the terminal and open no window: the test runs them without a
# display and with the X11 platform, where any window would fail.
# Usage: command_line.sh PREFIX
set -u
prefix=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" KAVTEC_MACHINE_DIR="$work/machine" KAVTEC_USER_DIR="$work/user" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$work/machine" "$work/user" "$work/run" && chmod 700 "$work/run"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
failed=0
fail() { echo "FAIL: $*"; failed=1; }

check() { # program version
  program=$1 version=$2
  "$prefix/bin/$program" --help </dev/null >"$work/out" 2>"$work/err"; rc=$?
  [ $rc -eq 0 ] || fail "$program --help: exit $rc ($(cat "$work/err"))"
  grep -q "^Usage: $program " "$work/out" || fail "$program --help printed: $(cat "$work/out")"
  grep -q -- "--version" "$work/out" || fail "$program --help does not name --version"
  "$prefix/bin/$program" --version </dev/null >"$work/out" 2>"$work/err"; rc=$?
  [ $rc -eq 0 ] || fail "$program --version: exit $rc ($(cat "$work/err"))"
  [ "$(cat "$work/out")" = "$program $version" ] || fail "$program --version printed: $(cat "$work/out")"
  "$prefix/bin/$program" --no-such-option </dev/null >"$work/out" 2>"$work/err"; rc=$?
  [ $rc -eq 2 ] || fail "$program --no-such-option: exit $rc"
  grep -q -- "'--no-such-option'" "$work/err" || fail "$program names no option: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$program --no-such-option wrote to stdout: $(cat "$work/out")"
}

check kvkapps 6.00
check qntrail 6.20
# The applet's launcher: its usage on stdout, no sheet opened.
"$prefix/bin/lcs" --help </dev/null >"$work/out" 2>"$work/err"; rc=$?
[ $rc -eq 0 ] || fail "lcs --help: exit $rc ($(cat "$work/err"))"
grep -q "lcs \[applet\]" "$work/out" || fail "lcs --help printed: $(cat "$work/out")"
grep -q -- "--version" "$work/out" || fail "lcs --help does not name --version"
"$prefix/bin/lcs" --version </dev/null >"$work/out" 2>"$work/err"; rc=$?
[ $rc -eq 0 ] || fail "lcs --version: exit $rc ($(cat "$work/err"))"
[ "$(cat "$work/out")" = "lcs 6.20" ] || fail "lcs --version printed: $(cat "$work/out")"
"$prefix/bin/lcs" --no-such-option </dev/null >"$work/out" 2>"$work/err"; rc=$?
[ $rc -eq 2 ] || fail "lcs --no-such-option: exit $rc"
[ $failed -eq 0 ] && echo "all passed"
exit $failed
