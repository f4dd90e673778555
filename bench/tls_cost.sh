#!/usr/bin/env bash
# What one one-shot answer over TLS costs: ruvo (the build that loads the system's libcurl, and the
# all-in-one static binary) beside curl on the same request, HTTP/1.1 through nghttpx in front of
# the demo service, every client trusting the system's certificates plus a test authority:
#   - the instructions each run executes (valgrind --tool=callgrind, one run each);
#   - the wall time of a whole run, which with --fast is the time to the first answer byte plus
#     the little the stream's end takes (hyperfine -N, 30 runs after 3 warm-ups, one after the
#     other in the same run).
#
#   bench/tls_cost.sh [DYNAMIC_BINARY [STATIC_BINARY]]   (as root: needs a mount namespace)
#
# The defaults are build/ruvo and build-static/ruvo (a static binary that does not exist is left
# out). With TLS_COST_KEEP naming a folder, each run's callgrind output is kept there
# (callgrind.0, .1, ...). TLS_COST_GROUPS sets the key exchange groups nghttpx prefers (its
# --ecdh-curves), X25519:P-256 unless set: X25519, as the large TLS fronts agree on it with every
# client that offers it. Set to "" it is nghttpx's own default, which answers OpenSSL's default
# TLS 1.3 offer with P-384, the larger part of such a handshake's cost, for curl and ruvo alike.
# The test authority joins the system's store only inside a private mount namespace: a copy
# of /etc/ssl/certs with it added, as update-ca-certificates would (the bundle and a hashed link),
# is mounted over the real one for these runs alone. Prints figures only.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/demo_env.sh"
dynamic="$(realpath "${1:-build/ruvo}")"
static="${2:-build-static/ruvo}"
if [[ -x "$static" ]]; then static="$(realpath "$static")"; else static=""; fi

if [[ "${TLS_COST_INSIDE:-}" != 1 ]]; then
  for tool in hyperfine curl valgrind nghttpx openssl unshare python3; do
    command -v "$tool" >/dev/null || { echo "tls_cost: $tool is needed" >&2; exit 1; }
  done
  demo_env_start tls_cost --fast

  # A test authority and a certificate for 127.0.0.1 signed by it, as tests/support/tls_front does.
  quiet() { "$@" >/dev/null 2>&1; }
  ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  quiet openssl req -x509 "${ec[@]}" -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 2 \
    -subj /CN=ruvo-bench-authority
  quiet openssl req "${ec[@]}" -keyout "$tmp/server.key" -out "$tmp/server.csr" -subj /CN=127.0.0.1
  printf 'subjectAltName=IP:127.0.0.1\n' >"$tmp/san.ext"
  quiet openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
    -CAcreateserial -days 2 -extfile "$tmp/san.ext" -out "$tmp/server.pem"

  # The system's store with the authority added.
  mkdir "$tmp/certs"
  cp -a /etc/ssl/certs/. "$tmp/certs/"
  cp "$tmp/ca.pem" "$tmp/certs/ruvo-bench-authority.pem"
  cat "$tmp/ca.pem" >>"$tmp/certs/ca-certificates.crt"
  quiet openssl rehash "$tmp/certs"

  groups="${TLS_COST_GROUPS-X25519:P-256}"
  front_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  nghttpx --conf=/dev/null --frontend="127.0.0.1,$front_port" --backend="127.0.0.1,$port" \
    --workers=1 --no-ocsp --npn-list=http/1.1 --errorlog-file="$tmp/nghttpx.err" \
    ${groups:+--ecdh-curves="$groups"} "$tmp/server.key" "$tmp/server.pem" \
    2>>"$tmp/nghttpx.err" &
  front_pid=$!
  trap 'kill "$front_pid" 2>/dev/null || true; demo_env_cleanup' EXIT
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$front_port") 2>/dev/null && break
    sleep 0.05
  done
  printf '{\n  "base_url": "https://127.0.0.1:%s/v1",\n  "api_key": "demo-key",\n  "model": "ruvo"\n}' \
    "$front_port" >"$tmp/home/.ruvo/config.json"
  printf '%s' '{"messages":[{"content":"halo","role":"user"}],"model":"ruvo","stream":true}' \
    >"$tmp/body.json"
  export TLS_COST_INSIDE=1 TLS_COST_TMP="$tmp" TLS_COST_PORT="$front_port"
  unshare --mount sh -c 'mount --bind "$1/certs" /etc/ssl/certs && shift && exec "$@"' tls_cost \
    "$tmp" "$0" "$dynamic" "${static:-none}"
  exit
fi

# Inside the mount namespace.
tmp="$TLS_COST_TMP"
export HOME="$tmp/home"
url="https://127.0.0.1:$TLS_COST_PORT/v1/chat/completions"
curl_command="curl -sN --http1.1 -H 'Content-Type: application/json' -H 'Authorization: Bearer demo-key' --data-binary @$tmp/body.json $url"
labels=("ruvo (system libcurl)") commands=("$dynamic halo")
if [[ -n "$static" && "$static" != none ]]; then
  labels+=("ruvo (static)") commands+=("$static halo")
fi
labels+=("curl -sN") commands+=("$curl_command")

# A figure of a failing run would mean nothing: each client must get the answer first.
for i in "${!commands[@]}"; do
  if ! eval "timeout 30 ${commands[$i]}" | grep -q 'Pertanyaan\|\[DONE\]'; then
    echo "tls_cost: ${labels[$i]} got no answer: ${commands[$i]}" >&2
    eval "timeout 30 ${commands[$i]}" >&2 || true
    exit 1
  fi
done

echo "instructions of one run (valgrind --tool=callgrind), and the share of curl's"
totals=()
for i in "${!commands[@]}"; do
  eval "valgrind --tool=callgrind --callgrind-out-file=$tmp/cg.out ${commands[$i]}" \
    >/dev/null 2>"$tmp/cg.err"
  if [[ -n "${TLS_COST_KEEP:-}" ]]; then cp "$tmp/cg.out" "$TLS_COST_KEEP/callgrind.$i"; fi
  total="$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$tmp/cg.err")"
  totals+=("$total")
done
curl_total="${totals[-1]}"
for i in "${!commands[@]}"; do
  awk -v label="${labels[$i]}" -v n="${totals[$i]}" -v curl="$curl_total" \
    'BEGIN { printf "  %-22s %6.1f M   %.3fx\n", label, n / 1e6, n / curl }'
done

echo "wall time of a whole run (hyperfine -N, 30 runs after 3 warm-ups)"
hyperfine_args=()
for i in "${!commands[@]}"; do hyperfine_args+=(-n "${labels[$i]}" "${commands[$i]}"); done
hyperfine -N --style basic --warmup 3 --runs 30 "${hyperfine_args[@]}" 2>&1 |
  grep -E '^(Benchmark|  Time|  Range|Summary|  .* ran|    [0-9])' || true
