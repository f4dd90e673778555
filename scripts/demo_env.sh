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

demo_env_start() {
  local name="$1"
  shift
  # The build stays quiet unless it fails; stdout is for what the caller prints.
  if ! { [[ -f build/build.ninja ]] || cmake --preset default; } >"$tmp/build.log" 2>&1 ||
    ! cmake --build build --target ruvo demo_service >>"$tmp/build.log" 2>&1; then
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
