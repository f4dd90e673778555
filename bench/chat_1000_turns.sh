#!/usr/bin/env bash
# Times one long chat: 1000 lines piped into `ruvo chat` against the local demo service, which
# streams its answers word by word but without the pause between words (--fast), so the figure is
# ruvo's own work plus loopback HTTP. Every turn re-sends the whole history, so the late turns carry
# the largest bodies; the size of the last one is what the service logged for it.
#
#   bench/chat_1000_turns.sh [turns]
#
# Prints figures only. Builds ruvo and the demo service when needed; nothing outside build/ and
# /tmp is touched.
set -euo pipefail

turns="${1:-1000}"
if ! [[ "$turns" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bench/chat_1000_turns.sh [turns]" >&2
  exit 2
fi
run_limit=1800 # seconds; a stuck run is killed rather than waited on for ever

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/demo_env.sh"
demo_env_start chat_1000_turns --fast --log-sizes
sizes_log="$tmp/service.err"

# Questions of everyday length, each a little different so no two turns are alike.
for ((i = 1; i <= turns; i++)); do
  echo "Pertanyaan ke-$i: bagaimana cara menyimpan uang dengan baik kalau gaji bulanan hanya cukup untuk kebutuhan pokok?"
done >"$tmp/input.txt"

TIMEFORMAT=%R
{ time HOME="$tmp/home" timeout "$run_limit" /usr/bin/time -f "%M" -o "$tmp/rss.txt" \
  build/ruvo chat <"$tmp/input.txt" >"$tmp/chat.out" 2>"$tmp/chat.err"; } \
  2>"$tmp/time.txt" || {
  echo "chat_1000_turns: ruvo chat failed or passed the ${run_limit} s limit" >&2
  cat "$tmp/chat.err" >&2
  exit 1
}
wall="$(tail -n 1 "$tmp/time.txt")"

answered="$(grep -o '🤖 Ruvo > ' "$tmp/chat.out" | wc -l)"
requests="$(grep -c '^BODY ' "$sizes_log" || true)"
last_body="$(sed -n 's/^BODY //p' "$sizes_log" | tail -n 1)"
total_sent="$(awk '/^BODY / { sum += $2 } END { printf "%d", sum }' "$sizes_log")"
input_bytes="$(wc -c <"$tmp/input.txt")"
output_bytes="$(wc -c <"$tmp/chat.out")"

echo "turns piped in:         $turns lines, $input_bytes bytes"
echo "turns answered:         $answered (requests the service received: $requests)"
echo "wall time, whole run:   ${wall} s"
awk -v w="$wall" -v n="$turns" 'BEGIN { printf "time per turn:          %.2f ms\n", w * 1000 / n }'
echo "last request body:      ${last_body:-?} bytes"
echo "all request bodies:     $total_sent bytes"
echo "chat output:            $output_bytes bytes"
echo "peak memory (max RSS):  $(cat "$tmp/rss.txt") KiB"
