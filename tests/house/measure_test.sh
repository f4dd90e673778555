#!/usr/bin/env bash
# How the function-length check measures, pinned on a fixture: tests/house/fixture/src/sample.cpp
# holds the constructs that could mislead a brace matcher (braces in comments, literals, raw
# strings, macros, initializers, enums; constructors with braced initializers, operators, lambdas,
# extern "C", a macro's function), a function of exactly the ceiling and one a line over it.
# expected.txt lists every function it must find with its length, and the one failure.
#
#   tests/house/measure_test.sh path/to/function_length
set -uo pipefail
check="$1"
fixture="$(cd "$(dirname "$0")/fixture" && pwd)"
output="$("$check" "$fixture" --all)"
status=$?
if [[ "$output" != "$(cat "$fixture/expected.txt")" ]]; then
  echo "FAIL: the fixture is measured differently from expected.txt:"
  diff <(echo "$output") "$fixture/expected.txt"
  exit 1
fi
if ((status != 1)); then
  echo "FAIL: a function over the ceiling gave exit status $status, not 1"
  exit 1
fi
echo "the fixture's functions are found and measured as expected"
