#!/bin/bash
# The man pages against the programs they describe.
#   man_pages.sh render SOURCE BUILD   every built page renders without a warning
#   man_pages.sh options SOURCE BUILD  every option a program's --help lists
#                                      is in the program's page
# Exit 77: skipped.
set -uo pipefail
what=$1 src=$2 build=$3
pages=$build/man
[ -d "$pages" ] && ls "$pages"/*.[18] >/dev/null 2>&1 || { echo "skipped: no man pages built (scdoc missing)"; exit 77; }
status=0

render() {
  command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
  for page in "$pages"/*.[18]; do
    out=$(groff -ww -z -man "$page" 2>&1)
    if [ -n "$out" ]; then echo "$(basename "$page"): $out"; status=1; fi
    if command -v man >/dev/null; then
      out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
      if [ -n "$out" ]; then echo "$(basename "$page") (man -l): $out"; status=1; fi
    fi
  done
  for p in kvk.1 kvreg.1 qnlog.1 lcs.1 lcsserv.8 kvkapps.1 qntrail.1; do
    [ -f "$pages/$p" ] || { echo "missing page: $p"; status=1; }
  done
}

# The options in a help text: words that begin with - or -- after a space,
# a bracket, a bar, a comma or a slash.
options_of() {
  grep -oE '(^|[][ |,/(])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[][ |,/(]//' | sort -u
}

# help PROGRAM ARGS...: what the program prints for them, on either stream
# (a program without --help prints its usage on standard error).
help_text() { "$@" 2>&1 </dev/null; }

check() { # PAGE TEXT-OF-HELP
  local page=$src/man/$1 text=$2 missing=()
  while read -r opt; do
    [ -n "$opt" ] || continue
    grep -qE -- "(^|[^A-Za-z0-9-])${opt}([^A-Za-z0-9-]|\$)" "$page" || missing+=("$opt")
  done < <(printf '%s\n' "$text" | options_of)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$1 lacks: ${missing[*]}"; status=1
  fi
}

options() {
  local env=(env -i PATH="$PATH" HOME="$tmp" KAVTEC_MACHINE_DIR="$tmp/m" KAVTEC_USER_DIR="$tmp/u"
             XDG_RUNTIME_DIR="$tmp/r" LCS_SIMULATED_CLOCK="$tmp/clock")
  local kvk=$build/tools/kvk/kvk text
  text=$(help_text "${env[@]}" "$kvk" --help)
  # Every command the overview names, and its own --help.
  for c in $(printf '%s\n' "$text" | sed -nE 's/^  ([a-z]+) .*/\1/p; s/^  ([a-z]+)$/\1/p' | sort -u); do
    text+=$'\n'$(help_text "${env[@]}" "$kvk" "$c" --help)
  done
  for c in show import; do text+=$'\n'$(help_text "${env[@]}" "$kvk" config "$c" --help); done
  check kvk.1.scd "$text"
  check kvreg.1.scd "$(help_text "${env[@]}" "$build/platform/kvreg/kvreg" --help)"
  check qnlog.1.scd "$(help_text "${env[@]}" "$build/platform/qnlog/qnlog" --help)"
  text=$(help_text "${env[@]}" "$build/clocksync/lcs" --help)
  for c in sync status service; do text+=$'\n'$(help_text "${env[@]}" "$build/clocksync/lcs" "$c" --help); done
  check lcs.1.scd "$text"
  check kvkapps.1.scd "$(help_text "${env[@]}" "$(ls "$build/bin/kvkapps" "$build/manager/kvkapps" 2>/dev/null | head -1)" --help)"
  check qntrail.1.scd "$(help_text "${env[@]}" "$(ls "$build/bin/qntrail" "$build/eventviewer/qntrail" 2>/dev/null | head -1)" --help)"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/m" "$tmp/u" "$tmp/r" && chmod 700 "$tmp/r"
case $what in
  render) render ;;
  options) options ;;
  *) echo "usage: $0 render|options SOURCE BUILD"; exit 2 ;;
esac
exit $status
