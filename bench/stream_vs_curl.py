#!/usr/bin/env python3
"""Side by side: ruvo and `curl -sN` posting the same request to the same local stream.

    bench/stream_vs_curl.py [--runs N] [--only abcde] [--ruvo PATH]

The demo service runs with its whole reply prepared in memory and sent in large writes, so the
stream costs the service little and the figures show each client's own work. The two clients run
interleaved, several times each; the table shows medians of CPU time (user + system) and wall
time, the peak RSS, and each ruvo figure as a ratio to curl's:

  a  200,000 events of 16-byte pieces, stdout to /dev/null and to a pipe
  b  200,000 full events as real services send them, to /dev/null and to a pipe
  c  one answer of 50 MiB in 16 KiB pieces, kept by a turn of `ruvo chat`
  d  a one-event answer, process start to exit
  e  `ruvo --help` against an empty C program

Prints figures and asserts nothing; it stops only when a client does not get the answer, since a
timing of a failed run means nothing. Builds ruvo and the demo service when needed; nothing
outside build/ and a temporary directory is touched.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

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
        "cmake --build build --target ruvo demo_service",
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
        self.proc = subprocess.Popen([SERVICE, "--fast", *flags], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()  # the service prints its port once it listens
        if not line.startswith("PORT "):
            die(f"the demo service did not start ({' '.join(flags)})")
        self.port = int(line.split()[1])
        self.home = make_home(tmp, name, self.port)
        self.url = f"http://127.0.0.1:{self.port}/v1/chat/completions"

    def stop(self):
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
# Each goal: its text and the test on (ruvo, reference) medians.
GOALS = {
    "cpu1.3": ("CPU <= 1.3x", lambda r, b: r["cpu"] <= 1.3 * b["cpu"]),
    "cpu1.5": ("CPU <= 1.5x", lambda r, b: r["cpu"] <= 1.5 * b["cpu"]),
    "rss1.4": ("RSS <= 1.4x", lambda r, b: r["rss"] <= 1.4 * b["rss"]),
    "rss+12": ("RSS <= answer + 12 MB",
               lambda r, b: r["rss"] * 1024 * 1024 <= ANSWER_50M + 12_000_000),
    "wall1.0": ("wall <= 1.0x", lambda r, b: r["wall"] <= b["wall"]),
    "wall1.5": ("wall <= 1.5x", lambda r, b: r["wall"] <= 1.5 * b["wall"]),
}
# case letter, label, demo service flags (None: no service), answer bytes, events, whether ruvo
# runs a chat turn, and the goals for each place stdout goes to
CASES = [
    ("a", "200,000 events of 16 bytes", ["--events", str(EVENTS)], EVENTS * 16, EVENTS, False,
     {"null": ["cpu1.3", "rss1.4"], "pipe": ["cpu1.3"]}),
    ("b", "200,000 full events", ["--events", str(EVENTS), "--full-events"], EVENTS * 16, EVENTS,
     False, {"null": ["cpu1.5"], "pipe": ["cpu1.5"]}),
    ("c", "one chat answer of 50 MiB, 16 KiB pieces",
     ["--events", "3200", "--piece-bytes", "16384"], ANSWER_50M, 3200, True,
     {"null": ["rss+12"]}),
    ("d", "one-event answer", ["--events", "1"], 16, 1, False, {"null": ["wall1.0"]}),
    ("e", "ruvo --help vs an empty C program", None, 0, 0, False, {"null": ["wall1.5"]}),
]


def measure_case(tmp, case, runs):
    letter, _, flags, answer_bytes, _, chat, goals = case
    if flags is None:
        commands = {"ruvo": ([RUVO, "--help"], None), "ref": ([empty_program(tmp)], None)}
        home = make_home(tmp, "help", 9)  # --help sends nothing; the discard port all the same
        return {"null": compare(commands, home, "null", runs)}
    service = Service(tmp, letter, flags)
    try:
        check_answer(tmp, service, answer_bytes, chat)
        commands = clients(tmp, service, chat)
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
            ratio = lambda k: f"{ruvo[k] / ref[k]:.2f}x" if ref[k] > 0 else "-"
            per_event = f"{ruvo['cpu'] * 1e9 / events:.0f}" if events >= 1000 else ""
            verdicts = [f"{GOALS[g][0]}: {'met' if GOALS[g][1](ruvo, ref) else 'missed'}"
                        for g in goals[sink]]
            print(f"| {letter}) {label} | {'/dev/null' if sink == 'null' else 'pipe'} "
                  f"| {ref['cpu'] * 1e3:.1f} / {ruvo['cpu'] * 1e3:.1f} | {ratio('cpu')} "
                  f"| {ref['wall'] * 1e3:.1f} / {ruvo['wall'] * 1e3:.1f} | {ratio('wall')} "
                  f"| {ref['rss']:.1f} / {ruvo['rss']:.1f} | {ratio('rss')} | {per_event} "
                  f"| {'; '.join(verdicts)} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="runs of each client per case")
    parser.add_argument("--only", default="abcde", help="the cases to run, e.g. ac")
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
                # Short runs vary more from run to run: d and e get more of them.
                runs = args.runs if case[4] > 1 else max(args.runs, 30)
                results.append((case, measure_case(tmp, case, runs)))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"Medians of {args.runs} interleaved runs per case ({max(args.runs, 30)} for d and e). "
          "ref is `curl -sN` posting the same request to the same stream (an empty C program "
          "for e); the demo service on 127.0.0.1 sends each reply at once.")
    print_table(results)


if __name__ == "__main__":
    main()
