#!/usr/bin/env bash
# The extras that scripts/package ships beside the program, checked against the program itself:
# every command word of the usage text is completed by bash, zsh, fish and PowerShell and named in
# the manual page, bash completes nothing after the first word, and the manual page formats
# without a warning.
#
#   tests/packaging/extras_test.sh path/to/ruvo
set -euo pipefail
ruvo="$1"
extras="$(cd "$(dirname "$0")/../../packaging" && pwd)"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# "  ruvo chat    ..." -> chat; the question's line starts with a quote.
mapfile -t words < <(HOME="$home" "$ruvo" --help | sed -n 's/^  ruvo \([a-z][a-z]*\).*/\1/p')
((${#words[@]} >= 6)) || fail "only ${#words[@]} command words in the usage text"

complete_bash() {  # the words bash offers for the command line "$@" (the last word is completed)
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _ruvo; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$extras/completions/ruvo.bash" "$@"
}
offered="$(complete_bash ruvo "" | sort | tr '\n' ' ')"
expected="$(printf '%s\n' "${words[@]}" --help -h | sort | tr '\n' ' ')"
[[ "$offered" == "$expected" ]] || fail "bash offers '$offered', not '$expected'"
[[ "$(complete_bash ruvo ba)" == "balance" ]] || fail "bash completes 'ba' as '$(complete_bash ruvo ba)'"
for after in model login chat "halo"; do
  [[ -z "$(complete_bash ruvo "$after" "")" ]] || fail "bash completes something after '$after'"
done

for word in "${words[@]}"; do
  grep -q "'$word:" "$extras/completions/_ruvo" || fail "zsh does not complete $word"
  grep -q -- "-a $word " "$extras/completions/ruvo.fish" || fail "fish does not complete $word"
  grep -q "'$word'" "$extras/completions/ruvo.ps1" || fail "PowerShell does not complete $word"
  grep -q "^\.B.* $word\( \|$\)\|^\.B $word$\|^\.BR $word " "$extras/ruvo.1" ||
    fail "the manual page does not name $word"
done

warnings="$(sed -e 's/@VERSION@/0/g' -e 's/@HOST@/example.com/g' "$extras/ruvo.1" |
  groff -man -ww -z -Tutf8 2>&1)"
[[ -z "$warnings" ]] || fail "the manual page: $warnings"

((failures == 0)) && echo "PASS: ${words[*]}"
exit $((failures > 0))
