#!/usr/bin/env bash
# scripts/installed-size, the Installed-Size that scripts/package writes into the .deb's control
# file, against trees whose size in dpkg's measure is worked out by hand: each file rounded up to
# a whole KiB, 1 for each folder and symbolic link.
#
#   tests/packaging/installed_size_test.sh
set -euo pipefail
measure="$(cd "$(dirname "$0")/../../scripts" && pwd)/installed-size"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0

bytes() { head -c "$2" /dev/zero >"$1"; }  # a file $1 of $2 bytes

# Each row: its name, the KiB expected, and the shell commands that make the tree in the current
# folder.
rows=(
  "one byte|1|bytes f 1"
  "exactly one KiB|1|bytes f 1024"
  "one byte over a KiB|2|bytes f 1025"
  "an empty file|0|bytes f 0"
  "a folder and a file in it|3|mkdir d; bytes d/f 1500"
  "a symbolic link|1|ln -s somewhere l"
  "many small files, each rounded up|5|for i in 1 2 3 4 5; do bytes f\$i 10; done"
  "a program-sized file|2197|bytes ruvo 2249000"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name expected make <<<"$row"
  tree="$dir/tree"
  rm -rf "$tree" && mkdir "$tree"
  (cd "$tree" && eval "$make")
  got="$("$measure" "$tree")"
  [[ "$got" == "$expected" ]] || { echo "FAIL: $name: $got KiB, not $expected"; failures=$((failures + 1)); }
done

if "$measure" "$dir/missing" 2>/dev/null; then
  echo "FAIL: a missing folder is measured"
  failures=$((failures + 1))
fi

((failures == 0)) && echo "PASS: ${#rows[@]} trees"
exit $((failures > 0))
