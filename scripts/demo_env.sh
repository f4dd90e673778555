# Sourced by scripts/demo and the benchmarks: builds ruvo and the demo service when needed, starts
# the service on a free loopback port and makes a temporary HOME whose settings point at it.
#
#   source scripts/demo_env.sh
#   demo_env_start NAME [demo_service flags...]
#
# Afterwards: $root (the repository, also the current directory), $tmp (a temporary directory,
# removed on exit together with the service), $port, $service_pid and $tmp/home. Service output
# goes to $tmp/service.out (stdout) and $tmp/service.err (stderr). NAME prefixes error messages.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

tmp="$(mktemp -d /tmp/ruvo-demo-XXXXXX)"
service_pid=""
demo_env_cleanup() {
  if [[ -n "$service_pid" ]]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap demo_env_cleanup EXIT

# Reads ninja's "[done/total] ..." lines and shows how far the build is: one line rewritten in
# place on a terminal, a line per tenth of the way otherwise. Silent when there is nothing to build.
demo_env_progress() {
  local name="$1" line done total percent shown=-1 started=""
  while IFS= read -r line; do
    [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    done="${BASH_REMATCH[1]}" total="${BASH_REMATCH[2]}"
    # "[0/2] Re-checking globbed directories" comes before the real count.
    ((done > 0)) || continue
    if [[ -z "$started" ]]; then
      echo "$name: building ruvo and the demo service (a first build takes about 20 s on 2 cores)" >&2
      started=1
    fi
    percent=$((100 * done / total))
    if [[ -t 2 ]]; then
      printf '\r%s: %d of %d built (%d%%)' "$name" "$done" "$total" "$percent" >&2
    elif ((percent / 10 > shown)); then
      printf '%s: %d of %d built (%d%%)\n' "$name" "$done" "$total" "$percent" >&2
      shown=$((percent / 10))
    fi
  done
  if [[ -n "$started" && -t 2 ]]; then echo >&2; fi
}

demo_env_start() {
  local name="$1"
  shift
  # stdout is for what the caller prints; the build's progress goes to stderr, its log is shown
  # only when it fails.
  if [[ ! -f build/build.ninja ]]; then
    echo "$name: configuring the build (cmake --preset default)" >&2
    if ! cmake --preset default >"$tmp/build.log" 2>&1; then
      cat "$tmp/build.log" >&2
      echo "$name: the build failed" >&2
      exit 1
    fi
  fi
  if ! cmake --build build --target ruvo demo_service 2>&1 | tee -a "$tmp/build.log" |
    demo_env_progress "$name"; then
    cat "$tmp/build.log" >&2
    echo "$name: the build failed" >&2
    exit 1
  fi

  build/demo_service "$@" >"$tmp/service.out" 2>"$tmp/service.err" &
  service_pid=$!
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$tmp/service.out")"
    [[ -n "$port" ]] && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "$name: the demo service did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  if [[ -z "$port" ]]; then
    echo "$name: the demo service did not report its port within 10 s" >&2
    exit 1
  fi

  mkdir -p "$tmp/home/.ruvo"
  printf '{\n  "base_url": "http://127.0.0.1:%s/v1",\n  "api_key": "demo-key",\n  "model": "ruvo"\n}' \
    "$port" >"$tmp/home/.ruvo/config.json"
}
