#!/usr/bin/env python3
"""What a proxy setup script costs ruvo.exe under wine: time to the answer's first byte, and to
the end of the run, side by side for

  static    the proxy of "Use a proxy server" (no script)
  script    the same proxy named by a setup script (PAC) served from loopback ("Use setup script")
  unserved  a setup script whose address refuses, with the same static proxy to fall back on

    bench/windows_setup_script.py [--runs N]

The local demo service plays the proxy (it answers the absolute-form request itself); the
service address, http://ruvo.test/v1, is never looked up. The three kinds run interleaved;
the table shows medians and the script's cost against the static proxy. Needs the default build
(build/demo_service) and the Windows build (build-windows/ruvo-under-wine); starts and stops
nothing but the demo service, the script server and the runs. Prints figures only.
"""

import argparse
import http.server
import json
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WRAPPER = os.path.join(ROOT, "build-windows", "ruvo-under-wine")
DEMO = os.path.join(ROOT, "build", "demo_service")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def serve_script(body):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            data = body.encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def timed_run(home, env_extra):
    """Seconds to the first byte on standard output and to the end, and the output."""
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env.update(env_extra, HOME=home)
    start = time.monotonic()
    child = subprocess.Popen([WRAPPER, "halo"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL, env=env)
    first = None
    out = b""
    while True:
        select.select([child.stdout], [], [], 30)
        piece = os.read(child.stdout.fileno(), 65536)
        if not piece:
            break
        if first is None:
            first = time.monotonic() - start
        out += piece
    child.wait()
    return first, time.monotonic() - start, out.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    runs = parser.parse_args().runs
    for need in (WRAPPER, DEMO):
        if not os.path.exists(need):
            sys.exit(f"windows_setup_script: {need} is missing: build the default and windows presets")

    port = free_port()
    demo = subprocess.Popen([DEMO, "--port", str(port), "--fast"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    script = serve_script('function FindProxyForURL(url, host) {\n'
                          f'  return "PROXY 127.0.0.1:{port}";\n}}\n')
    proxy = f"127.0.0.1:{port}"
    kinds = {
        "static": {"RUVO_LAUNCH_WINDOWS_PROXY": proxy},
        "script": {"RUVO_LAUNCH_WINDOWS_PROXY_SCRIPT":
                   f"http://127.0.0.1:{script.server_address[1]}/proxy.pac"},
        "unserved": {"RUVO_LAUNCH_WINDOWS_PROXY": proxy,
                     "RUVO_LAUNCH_WINDOWS_PROXY_SCRIPT": f"http://127.0.0.1:{free_port()}/proxy.pac"},
    }
    figures = {kind: ([], []) for kind in kinds}
    try:
        time.sleep(0.3)
        with tempfile.TemporaryDirectory() as home:
            os.makedirs(os.path.join(home, ".ruvo"))
            with open(os.path.join(home, ".ruvo", "config.json"), "w") as f:
                json.dump({"base_url": "http://ruvo.test/v1", "api_key": "sk-bench"}, f)
            for kind, env in kinds.items():  # a warm-up of each
                timed_run(home, env)
            for _ in range(runs):
                for kind, env in kinds.items():
                    first, whole, out = timed_run(home, env)
                    if first is None or "Koneksi gagal" in out:
                        sys.exit(f"windows_setup_script: the {kind} run got no answer: {out!r}")
                    figures[kind][0].append(first)
                    figures[kind][1].append(whole)
    finally:
        demo.terminate()
        demo.wait()
        script.shutdown()

    base_first = statistics.median(figures["static"][0])
    print(f"ruvo.exe under wine, {runs} runs each, medians (ms)")
    print(f"{'':10} {'first byte':>11} {'whole run':>10} {'first byte vs static':>21}")
    for kind, (firsts, wholes) in figures.items():
        first = statistics.median(firsts)
        print(f"{kind:10} {first * 1000:11.0f} {statistics.median(wholes) * 1000:10.0f} "
              f"{(first - base_first) * 1000:+20.0f}")


if __name__ == "__main__":
    main()
