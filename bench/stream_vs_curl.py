#!/usr/bin/env python3
"""Side by side: ruvo and `curl -sN` posting the same request to the same local stream.

    bench/stream_vs_curl.py [--runs N] [--only abcde] [--ruvo PATH]

The demo service runs with its whole reply prepared in memory and sent in large writes, so the
stream costs the service little and the figures show each client's own work. The two clients run
interleaved, several times each; the table shows medians of CPU time (user + system) and wall
time, the peak RSS, and each ruvo figure as a ratio to curl's:

  a  200,000 events of 16-byte pieces in one burst, stdout to /dev/null and to a pipe
  b  200,000 full events as real services send them, to /dev/null and to a pipe
  c  one answer of 50 MiB in 16 KiB pieces, kept by a turn of `ruvo chat`
  d  a one-event answer, process start to exit
  e  `ruvo --help` against an empty C program
  f  the events of a) each in a chunk of its own, as streaming servers send them
  g  per-piece latency: the service sends one event, waits until the reader (a pipe, or a
     pseudo-terminal) has its piece, then sends the next; the median time from sending an event
     to the reader having its piece

A last table holds the goals: each row with its figure from this run and whether it is met.

Prints figures and asserts nothing; it stops only when a client does not get the answer, since a
timing of a failed run means nothing. Builds ruvo and the demo service when needed; nothing
outside build/ and a temporary directory is touched.
"""

import argparse
import json
import os
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUVO = os.path.join(ROOT, "build", "ruvo")
SERVICE = os.path.join(ROOT, "build", "demo_service")
MEASURE = None  # the launcher compiled from bench/measure.c, set by main()
QUESTION = "halo"
# What ruvo sends for `ruvo halo` with the model "ruvo": curl posts the same bytes.
BODY = json.dumps({"messages": [{"content": QUESTION, "role": "user"}], "model": "ruvo",
                   "stream": True}, separators=(",", ":"))
EVENTS = 200_000


def die(message):
    print(f"stream_vs_curl: {message}", file=sys.stderr)
    sys.exit(1)


def build():
    log = subprocess.run(
        "{ [ -f build/build.ninja ] || cmake --preset default; } && "
        "cmake --build build -j 2 --target ruvo demo_service",
        shell=True, cwd=ROOT, capture_output=True, text=True)
    if log.returncode != 0:
        die("the build failed\n" + log.stdout + log.stderr)


def make_home(tmp, name, port):
    """A HOME whose settings point at 127.0.0.1:port, so no run can reach a real service."""
    home = os.path.join(tmp, name)
    os.makedirs(os.path.join(home, ".ruvo"))
    with open(os.path.join(home, ".ruvo", "config.json"), "w") as f:
        f.write('{\n  "base_url": "http://127.0.0.1:%d/v1",\n  "api_key": "demo-key",\n'
                '  "model": "ruvo"\n}' % port)
    return home


class Service:
    """The demo service on a free loopback port, with a HOME whose settings point at it."""

    def __init__(self, tmp, name, flags):
        # With --held, each line on its standard input lets the next event go.
        self.proc = subprocess.Popen([SERVICE, "--fast", *flags], stdout=subprocess.PIPE,
                                     stdin=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()  # the service prints its port once it listens
        if not line.startswith("PORT "):
            die(f"the demo service did not start ({' '.join(flags)})")
        self.port = int(line.split()[1])
        self.home = make_home(tmp, name, self.port)
        self.url = f"http://127.0.0.1:{self.port}/v1/chat/completions"

    def release(self):
        self.proc.stdin.write("\n")
        self.proc.stdin.flush()

    def stop(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(timeout=10)


def environment(home):
    # Nothing from the caller's environment: no proxy variables, no curlrc, no locale surprises.
    return {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"}


def run(command, home, sink):
    """Runs a command (argv, stdin file or None) with stdout to `sink` ("null", "pipe" or a file
    path); returns its figures."""
    argv, stdin_path = command
    out = {"null": subprocess.DEVNULL, "pipe": subprocess.PIPE}.get(sink)
    if out is None:
        out = open(sink, "wb")
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    proc = subprocess.Popen([MEASURE, *argv], stdin=stdin, stdout=out, stderr=subprocess.PIPE,
                            env=environment(home))
    if stdin_path:
        stdin.close()
    reader = None
    if sink == "pipe":
        # A reader that does nothing but read, as `ruvo ... | cat >/dev/null` would have.
        reader = subprocess.Popen(["cat"], stdin=proc.stdout, stdout=subprocess.DEVNULL)
        proc.stdout.close()
    figures = proc.stderr.read().split()
    proc.wait()
    if reader is not None:
        reader.wait()
    if sink not in ("null", "pipe"):
        out.close()
    if len(figures) != 5 or figures[0] != b"0":
        die(f"{argv[0]} failed: {b' '.join(figures).decode()}")
    _, wall, user, system, rss = (int(f) for f in figures)
    return {"cpu": (user + system) / 1e6, "wall": wall / 1e6, "rss": rss / 1024}


def clients(tmp, service, chat):
    """ruvo's one-shot prompt, or one turn of `ruvo chat`, which keeps the answer in its history;
    and curl posting the same request."""
    curl = ["curl", "-q", "-sN", "-H", "Content-Type: application/json", "-H",
            "Authorization: Bearer demo-key", "--data-binary", BODY, service.url]
    ruvo = ([RUVO, QUESTION], None)
    if chat:
        turn = os.path.join(tmp, "turn.txt")
        with open(turn, "w") as f:
            f.write(QUESTION + "\n")
        ruvo = ([RUVO, "chat"], turn)
    return {"ruvo": ruvo, "ref": (curl, None)}


def check_answer(tmp, service, answer_bytes, chat):
    """Both clients must get the whole stream; ruvo prints the answer and one line end (and in a
    chat, its opening lines and prompts)."""
    path = os.path.join(tmp, "check.out")
    for name, command in clients(tmp, service, chat).items():
        run(command, service.home, path)
        size = os.path.getsize(path)
        if name == "ruvo" and not (size == answer_bytes + 1 or
                                   chat and answer_bytes < size < answer_bytes + 1024):
            die(f"ruvo printed {size} bytes for an answer of {answer_bytes}")
        with open(path, "rb") as f:
            f.seek(max(size - 64, 0))
            if name == "ref" and not f.read().endswith(b"data: [DONE]\n\n"):
                die("curl did not get the whole stream")


def compare(commands, home, sink, runs):
    """Runs the commands interleaved `runs` times; returns the medians of each."""
    results = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            results[name].append(run(command, home, sink))
    return {name: {k: statistics.median(r[k] for r in rs) for k in rs[0]}
            for name, rs in results.items()}


def compile_c(tmp, name, source):
    binary = os.path.join(tmp, name)
    if subprocess.run(["cc", "-O2", "-o", binary, source]).returncode != 0:
        die(f"cannot compile {source}")
    return binary


def empty_program(tmp):
    source = os.path.join(tmp, "empty.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    return compile_c(tmp, "empty", source)


ANSWER_50M = 3200 * 16384
LATENCY_EVENTS = 1000
PIECE_BYTES = 16
# Each goal: its text and the test on (ruvo, reference) medians.
GOALS = {
    "cpu1.1": ("CPU <= 1.1x", lambda r, b: r["cpu"] <= 1.1 * b["cpu"]),
    "cpu1.5": ("CPU <= 1.5x", lambda r, b: r["cpu"] <= 1.5 * b["cpu"]),
    "rss1.4": ("RSS <= 1.4x", lambda r, b: r["rss"] <= 1.4 * b["rss"]),
    "rss+12": ("RSS <= answer + 12 MiB",
               lambda r, b: r["rss"] * 1024 * 1024 <= ANSWER_50M + 12 * 1024 * 1024),
    "wall1.0": ("wall <= 1.0x", lambda r, b: r["wall"] <= b["wall"]),
    "wall1.5": ("wall <= 1.5x", lambda r, b: r["wall"] <= 1.5 * b["wall"]),
    "lat+10": ("latency <= curl + 10 us", lambda r, b: r["latency"] <= b["latency"] + 10e-6),
}
# case letter, label, demo service flags (None: no service), answer bytes, events, whether ruvo
# runs a chat turn, and the goals for each place stdout goes to
CASES = [
    ("a", "200,000 events of 16 bytes in one burst", ["--events", str(EVENTS)], EVENTS * 16,
     EVENTS, False, {"null": ["cpu1.5", "rss1.4"], "pipe": ["cpu1.5"]}),
    ("b", "200,000 full events", ["--events", str(EVENTS), "--full-events"], EVENTS * 16, EVENTS,
     False, {"null": ["cpu1.5"], "pipe": ["cpu1.5"]}),
    ("c", "one chat answer of 50 MiB, 16 KiB pieces",
     ["--events", "3200", "--piece-bytes", "16384"], ANSWER_50M, 3200, True,
     {"null": ["rss+12"]}),
    ("d", "one-event answer", ["--events", "1"], 16, 1, False, {"null": ["wall1.0"]}),
    ("e", "ruvo --help vs an empty C program", None, 0, 0, False, {"null": ["wall1.5"]}),
    ("f", "200,000 events of 16 bytes, one chunk per event",
     ["--events", str(EVENTS), "--chunk-per-event"], EVENTS * 16, EVENTS, False,
     {"null": ["cpu1.1"], "pipe": ["cpu1.1"]}),
    ("g", "per-piece latency, one piece at a time",
     ["--events", str(LATENCY_EVENTS), "--held"], LATENCY_EVENTS * PIECE_BYTES, LATENCY_EVENTS,
     False, {"pipe": ["lat+10"], "pty": ["lat+10"]}),
]
# The rows of the goals table: case, place, figure, goal.
GOAL_ROWS = [
    ("a", "null", "cpu1.5"), ("a", "pipe", "cpu1.5"), ("f", "null", "cpu1.1"),
    ("f", "pipe", "cpu1.1"), ("g", "pipe", "lat+10"), ("g", "pty", "lat+10"),
    ("c", "null", "rss+12"),
]
SINK_NAMES = {"null": "/dev/null", "pipe": "pipe", "pty": "pseudo-terminal"}


class Reader:
    """The read end of a client's standard output: a pipe, or the master side of a
    pseudo-terminal in raw mode (so a line end arrives as it was written)."""

    def __init__(self, sink):
        if sink == "pty":
            self.fd, self.child_end = pty.openpty()
            tty.setraw(self.child_end)
        else:
            self.fd, self.child_end = os.pipe()
        self.seen = 0  # bytes, or events for curl (each ends with a blank line)
        self.tail = b""

    def read(self, count_events):
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # a pseudo-terminal whose other side closed
            data = b""
        if count_events:
            self.seen += (self.tail + data).count(b"\n\n")
            self.tail = data[-1:]
        else:
            self.seen += len(data)
        return data

    def close(self):
        os.close(self.fd)


def latency_run(command, home, service, sink):
    """One client takes LATENCY_EVENTS events one at a time; returns the median time from the
    service being told to send an event to the reader having its piece."""
    argv, _ = command
    is_curl = os.path.basename(argv[0]) == "curl"
    reader = Reader(sink)
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=reader.child_end,
                            stderr=subprocess.DEVNULL, env=environment(home))
    os.close(reader.child_end)
    unit = 1 if is_curl else PIECE_BYTES

    def wait_for(events):
        while reader.seen < events * unit:
            if not reader.read(is_curl):
                die(f"{argv[0]} ended after {reader.seen} of {events * unit}")

    times = []
    try:
        wait_for(1)  # the first event is sent at once
        for i in range(2, LATENCY_EVENTS + 1):
            start = time.perf_counter_ns()
            service.release()
            wait_for(i)
            times.append(time.perf_counter_ns() - start)
        service.release()  # the end marker
        while reader.read(is_curl):
            pass
    finally:
        reader.close()
        proc.wait()
    return statistics.median(times) / 1e9


def measure_latency(service, commands, sink, runs):
    results = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            results[name].append(latency_run(command, service.home, service, sink))
    return {name: {"latency": statistics.median(r)} for name, r in results.items()}


def measure_case(tmp, case, runs):
    letter, _, flags, answer_bytes, _, chat, goals = case
    if flags is None:
        commands = {"ruvo": ([RUVO, "--help"], None), "ref": ([empty_program(tmp)], None)}
        home = make_home(tmp, "help", 9)  # --help sends nothing; the discard port all the same
        return {"null": compare(commands, home, "null", runs)}
    service = Service(tmp, letter, flags)
    try:
        commands = clients(tmp, service, chat)
        if "--held" in flags:
            return {sink: measure_latency(service, commands, sink, runs) for sink in goals}
        check_answer(tmp, service, answer_bytes, chat)
        return {sink: compare(commands, service.home, sink, runs) for sink in goals}
    finally:
        service.stop()


def print_table(results):
    print("| case | stdout | CPU ms ref / ruvo | ratio | wall ms ref / ruvo | ratio "
          "| peak RSS MiB ref / ruvo | ratio | ruvo CPU ns/event | goal |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for case, by_sink in results:
        letter, label, _, _, events, _, goals = case
        for sink, m in by_sink.items():
            ruvo, ref = m["ruvo"], m["ref"]
            if "latency" in ruvo:
                continue
            ratio = lambda k: f"{ruvo[k] / ref[k]:.2f}x" if ref[k] > 0 else "-"
            per_event = f"{ruvo['cpu'] * 1e9 / events:.0f}" if events >= 1000 else ""
            verdicts = [f"{GOALS[g][0]}: {'met' if GOALS[g][1](ruvo, ref) else 'missed'}"
                        for g in goals[sink]]
            print(f"| {letter}) {label} | {SINK_NAMES[sink]} "
                  f"| {ref['cpu'] * 1e3:.1f} / {ruvo['cpu'] * 1e3:.1f} | {ratio('cpu')} "
                  f"| {ref['wall'] * 1e3:.1f} / {ruvo['wall'] * 1e3:.1f} | {ratio('wall')} "
                  f"| {ref['rss']:.1f} / {ruvo['rss']:.1f} | {ratio('rss')} | {per_event} "
                  f"| {'; '.join(verdicts)} |")


def print_latency(results):
    rows = [(case, sink, m) for case, by_sink in results for sink, m in by_sink.items()
            if "latency" in m["ruvo"]]
    if not rows:
        return
    print()
    print("| case | stdout | latency us ref / ruvo | ruvo - ref us |")
    print("|---|---|---|---|")
    for case, sink, m in rows:
        ruvo, ref = m["ruvo"]["latency"] * 1e6, m["ref"]["latency"] * 1e6
        print(f"| {case[0]}) {case[1]} | {SINK_NAMES[sink]} | {ref:.1f} / {ruvo:.1f} "
              f"| {ruvo - ref:+.1f} |")


def print_goals(results):
    found = {case[0]: (case, by_sink) for case, by_sink in results}
    rows = [(found[letter], sink, goal) for letter, sink, goal in GOAL_ROWS
            if letter in found and sink in found[letter][1]]
    if not rows:
        return
    print()
    print("| goal row | stdout | this run | goal | verdict |")
    print("|---|---|---|---|---|")
    for (case, by_sink), sink, goal in rows:
        ruvo, ref = by_sink[sink]["ruvo"], by_sink[sink]["ref"]
        if goal.startswith("lat"):
            figure = f"{(ruvo['latency'] - ref['latency']) * 1e6:+.1f} us"
        elif goal.startswith("rss"):
            figure = f"{ruvo['rss']:.1f} MiB (answer {ANSWER_50M / 2**20:.0f} MiB)"
        else:
            figure = f"{ruvo['cpu'] / ref['cpu']:.2f}x curl"
        verdict = "met" if GOALS[goal][1](ruvo, ref) else "missed"
        print(f"| {case[0]}) {case[1]} | {SINK_NAMES[sink]} | {figure} | {GOALS[goal][0]} "
              f"| {verdict} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="runs of each client per case")
    parser.add_argument("--only", default="abcdefg", help="the cases to run, e.g. ac")
    parser.add_argument("--ruvo", help="another ruvo binary to compare (build/ruvo is built)")
    args = parser.parse_args()
    for tool in ("curl", "cat", "cc", "cmake"):
        if shutil.which(tool) is None:
            die(f"{tool} is needed and not installed")
    build()

    global MEASURE, RUVO
    if args.ruvo:
        RUVO = os.path.abspath(args.ruvo)
    tmp = tempfile.mkdtemp(prefix="ruvo-bench-")
    results = []
    try:
        MEASURE = compile_c(tmp, "measure", os.path.join(ROOT, "bench", "measure.c"))
        for case in CASES:
            if case[0] in args.only:
                # Short runs vary more from run to run: d, e and g get more of them.
                runs = args.runs if case[4] > 1 and case[0] != "g" else max(args.runs, 30)
                results.append((case, measure_case(tmp, case, runs)))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"Medians of {args.runs} interleaved runs per case ({max(args.runs, 30)} for d, e "
          f"and g, each run of g the median of {LATENCY_EVENTS - 1} pieces). "
          "ref is `curl -sN` posting the same request to the same stream (an empty C program "
          "for e); the demo service on 127.0.0.1 sends each reply at once (a to e), a chunk for "
          "each event (f), or one event at a time (g).")
    print_table(results)
    print_latency(results)
    print_goals(results)


if __name__ == "__main__":
    main()
