#!/bin/bash
# Bash completion against the programs: every option that a command's
# --help lists is offered, principals come from the user's profiles and
# realms from the machine configuration, files where a file is asked.
# Usage: completion.sh SOURCE BUILD   (exit 77: skipped)
set -uo pipefail
src=$1 build=$2
lib=/usr/share/bash-completion/bash_completion
[ -r "$lib" ] || { echo "skipped: bash-completion is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp KAVTEC_MACHINE_DIR=$tmp/m KAVTEC_USER_DIR=$tmp/u XDG_RUNTIME_DIR=$tmp/r
mkdir -p "$tmp/r" && chmod 700 "$tmp/r"
kvreg=$build/platform/kvreg/kvreg
PATH=$build/tools/kvk:$build/platform/kvreg:$build/platform/qnlog:$build/clocksync:$PATH
# shellcheck disable=SC1090
source "$lib"
for f in kvk kvreg qnlog lcs; do source "$src/completion/$f"; done
status=0

# offered FUNCTION WORD... : the candidates for the last word.
offered() {
  local fn=$1; shift
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
options_of() { grep -oE '(^|[][ |,/(])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[][ |,/(]//' | sort -u; }
fail() { echo "$*"; status=1; }

# expect_options LABEL "HELP TEXT" FUNCTION WORD...
expect_options() {
  local label=$1 help=$2 fn=$3; shift 3
  local got missing=()
  got=$(offered "$fn" "$@" -)
  while read -r opt; do
    [ -n "$opt" ] || continue
    grep -qxF -- "$opt" <<<"$got" || missing+=("$opt")
  done < <(options_of <<<"$help")
  [ ${#missing[@]} -eq 0 ] || fail "$label: not offered: ${missing[*]}"
}

# A command's own --help, or (for one that has none) its lines in kvk --help.
command_help() {
  local text
  text=$(kvk "$1" --help 2>&1 </dev/null | grep -v '^kvkrb5:\|^Lumetra')
  if grep -q '^usage: kvk COMMAND' <<<"$text"; then
    kvk --help | awk -v c="$1" '/^  [a-z]/ { on = ($1 == c) } on'
  else
    printf '%s\n' "$text"
  fi
}
for c in kinit klist kvno kdestroy ktadd kpasswd export import renew profiles switch; do
  expect_options "kvk $c" "$(command_help $c)" _kvk kvk $c
done
expect_options "kvk config import" "$(kvk config import --help 2>&1 </dev/null)" _kvk kvk config import
expect_options "qnlog list" "$(qnlog --help | sed -n '/^  list/,/^  report/p' | grep -v '^  report')" _qnlog qnlog list
expect_options "qnlog settings" "$(qnlog --help | sed -n '/^  settings/,/^$/p')" _qnlog qnlog settings
expect_options "lcs sync" "$(lcs --help 2>&1 | sed -n '/^  sync/,/^  status/p' | grep -v '^  status')" _lcs lcs sync

# Commands: each one the overview names.
# (The candidates are taken first: grep -q leaves a pipe early.)
got=$(offered _kvk kvk "")
for c in $(kvk --help | sed -nE 's/^  ([a-z]+)( .*)?$/\1/p' | sort -u); do
  grep -qx "$c" <<<"$got" || fail "kvk: command $c not offered"
done
got=$(offered _qnlog qnlog "")
for c in $(qnlog --help | sed -nE 's/^  ([a-z]+)( .*)?$/\1/p' | sort -u); do
  grep -qx "$c" <<<"$got" || fail "qnlog: command $c not offered"
done

# Principals from the profiles, realms from the configuration.
"$kvreg" import "$src/share/kavtec/machine.reg" >/dev/null
"$kvreg" set 'HKCU\SOFTWARE\Lumetra\KAVTEC\KRB5' PrincipalList --type multi alice bob >/dev/null
[ "$(offered _kvk kvk kinit a)" = alice ] || fail "kvk kinit a: $(offered _kvk kvk kinit a)"
[ "$(offered _kvk kvk kinit bob@EX)" = bob@EXAMPLE.COM ] || fail "kvk kinit bob@EX: $(offered _kvk kvk kinit bob@EX)"
[ "$(offered _kvk kvk kvno host/server@E)" = host/server@EXAMPLE.COM ] || fail "kvk kvno realm: $(offered _kvk kvk kvno host/server@E)"

# Files where a file is asked; keys of the registry.
touch "$tmp/secret.txt" "$tmp/other.reg"
[ "$(offered _kvk kvk kinit --password-file "$tmp/sec")" = "$tmp/secret.txt" ] || fail "kvk --password-file: no file"
[ "$(offered _kvk kvk import "$tmp/sec")" = "$tmp/secret.txt" ] || fail "kvk import: no file"
[ "$(offered _kvreg kvreg import "$tmp/oth")" = "$tmp/other.reg" ] || fail "kvreg import: no .reg file"
got=$(offered _kvreg kvreg export 'HKLM\SOFTWARE\Lumetra\KAVTEC\KRB5\REALMS\')
grep -qx 'HKLM\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\EXAMPLE.COM' <<<"$got" ||
  fail "kvreg export: key not offered: $(offered _kvreg kvreg export 'HKLM\SOFTWARE\Lumetra\KAVTEC\KRB5\REALMS\')"
[ "$(offered _kvreg kvreg set KEY NAME --type d)" = dword ] || fail "kvreg --type"
exit $status
