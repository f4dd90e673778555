#!/usr/bin/env bash
# The layers of HACKING.md ("The folders"), checked against every `#include "..."` of the program's
# sources: a file in src/<layer>/ includes its own layer's headers and those of the layers its row
# names, never one above. The rows are read from HACKING.md itself, so the table there is the rule.
# Unit tests (*_test.cpp) may use anything; main.cpp and main_windows.cpp stand above every layer.
# The one exception HACKING.md names is allowed here too: platform/utf16.cpp includes base/utf8.h.
# So are its rules for the libraries: libcurl in http/ alone, libedit in edit/ alone, nlohmann's
# reader in base/json_read.cpp alone.
#
#   tests/house/layers_test.sh [source dir]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"

# "cli/       the commands: ...   -> client config edit base platform" -> allowed[cli]="client ..."
declare -A allowed=()
while IFS= read -r row; do
  layer="${row%%/*}"
  below="${row##*-> }"
  [[ "$below" == "(nothing of ours)" ]] && below=""
  allowed[$layer]="$below"
done < <(sed -n '/^## The folders/,/^## /p' HACKING.md | sed -n '/^```$/,/^```$/p' |
  grep -E '^[a-z_]+/ .* -> ')
((${#allowed[@]} >= 5)) || { echo "FAIL: no layer table found in HACKING.md's \"The folders\""; exit 1; }

failures=0
while IFS= read -r -d '' file; do
  rel="${file#src/}"
  layer="${rel%%/*}"
  [[ "$rel" == */* ]] || continue            # main.cpp, main_windows.cpp: above every layer
  [[ "$rel" == *_test.cpp ]] && continue      # unit tests may use anything
  if [[ -z "${allowed[$layer]+set}" ]]; then
    echo "FAIL: src/$rel: folder '$layer/' is not a layer in HACKING.md's \"The folders\""
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r line header; do
    target="${header%%/*}"
    if [[ "$header" != */* ]]; then
      echo "FAIL: src/$rel:$line includes \"$header\", which names no layer"
      failures=$((failures + 1))
      continue
    fi
    [[ "$target" == "$layer" ]] && continue
    [[ " ${allowed[$layer]} " == *" $target "* ]] && continue
    [[ "$rel" == platform/utf16.cpp && "$header" == base/utf8.h ]] && continue
    echo "FAIL: src/$rel:$line includes \"$header\": $layer/ may include only ${allowed[$layer]:-its own headers}"
    failures=$((failures + 1))
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

# The libraries behind one module each: only http/ includes libcurl, only edit/ libedit, and only
# base/json_read.cpp nlohmann's reader.
library_outside() {  # <header pattern> <where it may be> <what it is>
  local hit
  while IFS= read -r hit; do
    echo "FAIL: $hit: $3 is included outside $2"
    failures=$((failures + 1))
  done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($1)" src --include='*.cpp' \
    --include='*.h' | grep -v "^src/$2" | grep -v '_test\.cpp:' || true)
}
library_outside 'curl/' 'http/' 'libcurl'
library_outside 'histedit\.h|editline/' 'edit/' 'libedit'
library_outside 'nlohmann/' 'base/json_read.cpp' "nlohmann's JSON"

if ((failures)); then
  echo "$failures include(s) against the layers"
  exit 1
fi
echo "every include keeps to the layers"
