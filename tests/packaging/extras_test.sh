#!/usr/bin/env bash
# The extras that scripts/package ships beside the program, as the build made them from the
# command table, checked against the program's own usage text: bash, zsh, fish and PowerShell
# complete exactly its command words (and --help, -h), each with its summary, bash completes
# nothing after the first word, the manual page names every word in its SYNOPSIS and in its
# COMMANDS and formats without a warning, and no hand-kept file in packaging/ names a command.
#
#   tests/packaging/extras_test.sh path/to/ruvo build/packaging
set -euo pipefail
ruvo="$1"
made="$2"
hand_kept="$(cd "$(dirname "$0")/../../packaging" && pwd)"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
sorted() { printf '%s\n' "$@" | sort | tr '\n' ' '; }

# "  ruvo model <model-name>   Ganti model ..." -> model, then its summary; the question's line
# starts with a quote.
usage="$(HOME="$home" "$ruvo" --help)"
mapfile -t words < <(sed -n -E 's/^  ruvo ([a-z][a-z0-9-]*)( [^ ]+)* {2,}.*$/\1/p' <<<"$usage")
mapfile -t summaries < <(sed -n -E 's/^  ruvo ([a-z][a-z0-9-]*)( [^ ]+)* {2,}(.*)$/\3/p' <<<"$usage")
((${#words[@]} >= 6)) || fail "only ${#words[@]} command words in the usage text"
expected="$(sorted "${words[@]}" --help -h)"

complete_bash() {  # the words bash offers for the command line "$@" (the last word is completed)
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _ruvo; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$made/completions/ruvo.bash" "$@"
}
offered="$(complete_bash ruvo "" | sort | tr '\n' ' ')"
[[ "$offered" == "$expected" ]] || fail "bash offers '$offered', not '$expected'"
[[ "$(complete_bash ruvo ba)" == "balance" ]] || fail "bash completes 'ba' as '$(complete_bash ruvo ba)'"
for after in model login chat "halo"; do
  [[ -z "$(complete_bash ruvo "$after" "")" ]] || fail "bash completes something after '$after'"
done

# What each of the other shells offers, word by word; then each word's summary as the usage text
# has it.
zsh_words="$(sorted $(sed -n "s/^    '\([^:']*\):.*/\1/p" "$made/completions/_ruvo"))"
fish_words="$(sorted $(sed -n 's/.* -a \([^ ]*\) .*/\1/p' "$made/completions/ruvo.fish") --help -h)"
ps_words="$(sorted $(sed -n "s/^    '\([^']*\)' *= .*/\1/p" "$made/completions/ruvo.ps1"))"
[[ "$zsh_words" == "$expected" ]] || fail "zsh offers '$zsh_words', not '$expected'"
[[ "$fish_words" == "$expected" ]] || fail "fish offers '$fish_words', not '$expected'"
[[ "$ps_words" == "$expected" ]] || fail "PowerShell offers '$ps_words', not '$expected'"
grep -q -- '-s h -l help ' "$made/completions/ruvo.fish" || fail "fish does not complete --help"
for i in "${!words[@]}"; do
  word="${words[$i]}" summary="${summaries[$i]}"
  grep -qxF "    '$word:$summary'" "$made/completions/_ruvo" || fail "zsh's summary of $word"
  grep -qxF "complete -c ruvo -n __fish_use_subcommand -a $word -d '$summary'" \
    "$made/completions/ruvo.fish" || fail "fish's summary of $word"
  grep -F "    '$word' " "$made/completions/ruvo.ps1" | grep -qF "= '$summary'" ||
    fail "PowerShell's summary of $word"
done

# The manual page: each word in bold, in the synopsis and as a tag of COMMANDS.
section() { sed -n "/^\.SH $1\$/,/^\.SH /p" "$made/ruvo.1"; }
for word in "${words[@]}"; do
  section SYNOPSIS | grep -qF "\\fB$word\\fR" || fail "the manual page's SYNOPSIS does not name $word"
  section COMMANDS | grep -A1 '^\.TP' | grep -qF "\\fB$word\\fR" ||
    fail "the manual page's COMMANDS do not name $word"
done
tags="$(section COMMANDS | grep -c '^\.TP')"
((tags == ${#words[@]} + 2)) || fail "the manual page has $tags commands, not ${#words[@]} and help and the question"
warnings="$(sed -e 's/@VERSION@/0/g' -e 's/@HOST@/example.com/g' "$made/ruvo.1" |
  groff -man -ww -z -Tutf8 2>&1)"
[[ -z "$warnings" ]] || fail "the manual page: $warnings"

# A command named by hand in packaging/ would be a copy of the table that nothing keeps up to
# date: as "ruvo <word>", or set in bold as roff sets a command. (The keys of the settings file
# are the tags of the manual page's SETTINGS, and a key may be spelt like a command.)
named='ruvo WORD\b|^[0-9]+: \.B[IR]? "?WORD\b|\\fBWORD\\f'
without_settings_keys() {
  awk '/^\.SH / { settings = ($0 == ".SH SETTINGS") } settings && tag { tag = 0; next }
       { tag = ($0 == ".TP") } { print FNR ": " $0 }' "$1"
}
while IFS= read -r -d '' file; do
  for word in "${words[@]}"; do
    if found="$(without_settings_keys "$file" | grep -m1 -E "${named//WORD/$word}")"; then
      fail "${file#"$hand_kept"/} names $word by hand, line $found"
    fi
  done
done < <(find "$hand_kept" -type f -print0)

((failures == 0)) && echo "PASS: ${words[*]}"
exit $((failures > 0))
