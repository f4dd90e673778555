#!/usr/bin/env bash
# The formatting: every tracked C++ source (git ls-files '*.cpp' '*.h') is as clang-format leaves
# it, by the repository's .clang-format. Debian 12's clang-format 14 is the formatter the files are
# kept in (another version formats some constructs differently); each file it would change is named
# with its first differing lines.
#
#   tests/house/format_test.sh [source dir]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"

format="$(command -v clang-format-14 || true)"
if [[ -z "$format" ]]; then
  echo "FAIL: clang-format-14 is missing (Debian package clang-format-14; scripts/setup installs it)"
  exit 1
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIP: $root is not a git checkout, so there is no list of tracked sources"
  exit 77
fi

sources=()
while IFS= read -r -d '' file; do
  [[ -f "$file" ]] && sources+=("$file")  # a file deleted in the work tree is not checked
done < <(git ls-files -z -- '*.cpp' '*.h')
((${#sources[@]} > 0)) || { echo "FAIL: no tracked sources found in $root"; exit 1; }
# One run over every file; clang-format names each place it would change as "file:line:col: error".
if report="$("$format" --style=file --dry-run --Werror "${sources[@]}" 2>&1)"; then
  echo "all ${#sources[@]} tracked sources formatted"
  exit 0
fi
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
((${#unformatted[@]} > 0)) || { echo "FAIL: clang-format-14 failed: $report"; exit 1; }
for file in "${unformatted[@]}"; do
  echo "FAIL: $file is not formatted (clang-format-14 -i $file):"
  diff <("$format" --style=file "$file") "$file" | head -n 8 || true
done
echo "${#unformatted[@]} of ${#sources[@]} sources not formatted"
exit 1
