#!/usr/bin/env bash
# Median wall times of short whole runs, measured with hyperfine (30 runs after 3 warm-ups):
#   - `ruvo --help`, which only starts and prints;
#   - a one-shot answer from the local demo service (`ruvo "halo"`);
#   - the same request and stream fetched with `curl -sN`, for comparison.
# The demo service runs with --fast (no pause between words), so the stream itself costs little
# and the figures show each client's own overhead.
#
#   bench/startup.sh
#
# Prints figures only. Builds ruvo and the demo service when needed; nothing outside build/ and
# /tmp is touched.
set -euo pipefail

runs=30
warmup=3

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/demo_env.sh"

for tool in hyperfine curl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "startup: $tool is needed and not installed" >&2
    exit 1
  fi
done

demo_env_start startup --fast
# The body ruvo sends for `ruvo "halo"`.
printf '%s' '{"messages":[{"content":"halo","role":"user"}],"model":"ruvo","stream":true}' \
  >"$tmp/body.json"
url="http://127.0.0.1:$port/v1/chat/completions"
curl_command="curl -sN -H 'Content-Type: application/json' -H 'Authorization: Bearer demo-key' --data-binary @$tmp/body.json $url"

# A timing of a failing run would mean nothing: check once that both clients get the answer.
if ! HOME="$tmp/home" timeout 30 build/ruvo "halo" | grep -q "Pertanyaan yang bagus"; then
  echo "startup: ruvo did not get the demo answer" >&2
  exit 1
fi
if ! eval "timeout 30 $curl_command" | grep -q '^data: \[DONE\]'; then
  echo "startup: curl did not get the demo stream" >&2
  exit 1
fi

# Prints the median, mean and spread of one command from hyperfine's JSON export.
measure() {
  local label="$1" command="$2" json="$tmp/result.json"
  if ! HOME="$tmp/home" hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
    --export-json "$json" "$command" >/dev/null 2>"$tmp/hyperfine.err"; then
    cat "$tmp/hyperfine.err" >&2
    echo "startup: hyperfine could not time: $command" >&2
    exit 1
  fi
  python3 - "$json" "$label" <<'EOF'
import json, sys
result = json.load(open(sys.argv[1]))["results"][0]
ms = lambda s: s * 1000
print(f"{sys.argv[2]:<28} median {ms(result['median']):7.2f} ms   mean {ms(result['mean']):7.2f} ms"
      f"   min {ms(result['min']):7.2f} ms   max {ms(result['max']):7.2f} ms")
EOF
}

echo "$runs runs each after $warmup warm-ups (hyperfine -N), demo service on 127.0.0.1:$port"
measure "ruvo --help" "build/ruvo --help"
measure "ruvo \"halo\" (one-shot)" "build/ruvo halo"
measure "curl -sN (same stream)" "$curl_command"
