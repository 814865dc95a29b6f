#!/usr/bin/python3
"""Every entry point against every hostile shape, in one table.

Each row runs one entry point (the command's readings, the server's routes,
the Python module, the C++ library through a small driver) on one shape (a
huge document, deep nesting, a million keys, a huge result, a blocked or
slow input, a closed output) with a memory limit of 64 MiB and a time limit
of 1 s, in a child process of its own, and checks that it ends within the
memory limit plus a constant (the child's peak resident memory, from
os.wait4), within the time limit plus a margin, and with its documented
failure. A new entry point gets its rows here.

The margin is 0.5 s beyond the time limit: the promise is about 100 ms, and
the rest is for a loaded 2-core CI machine. The constant is 32 MiB for a
program and the interpreter's own memory besides for Python.

A row may be marked as an expected failure, with the reason: it is then
run, reported, and not counted, and it fails the test once it passes (so
that its mark is taken off).
"""
import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

COMMAND = os.environ["ORDWYN_COMMAND"]
DRIVER = os.environ["ORDWYN_DRIVER"]
PYTHON = "/usr/bin/python3"
LIMIT = "64M"
LIMIT_BYTES = 64 << 20
SECONDS = 1.0
MARGIN = 0.5
CONSTANT_KIB = 32 << 10

WORK = sys.argv[2] if sys.argv[1:2] == ["--generate"] else tempfile.mkdtemp(prefix="ordwyn-limits-")


def path(name):
    return os.path.join(WORK, name)


def write(name, text):
    with open(path(name), "w") as f:
        f.write(text)
    return path(name)


LIST_LENGTH = '{"node": "ListLength", "inputs": {"List": [1]}}'
GRAPH = write("graph.json", '{"inputs": {"x": [1]}, "nodes": {"n": {"node": "ListLength", "inputs": {"List": {"input": "x"}}}}}')


# A shape is a value (JSON text, made by the named function) put where each
# entry point reads one, a document, or a way of feeding or taking the
# standard streams.
SHAPES = {
    "huge document": ("value", "huge_string"),
    "deep nesting": ("value", "deep"),
    "10^6 keys": ("value", "many_keys"),
    "6 million empty arrays": ("value", "empties"),
    "huge result": ("document", '{"node": "ResizeList", "inputs": {"List": [1], "NewSize": 30000000}}'),
    "blocked input": ("stdin", "blocked"),
    "slow input": ("stdin", "slow"),
    "closed output": ("stdout", "closed"),
}

MAKERS = {
    "huge_string": lambda: '"' + "y" * (80 << 20) + '"',
    "deep": lambda: "[" * 100000 + "]" * 100000,
    "many_keys": lambda: "{" + ",".join('"k%d": 0' % i for i in range(1000000)) + "}",
    "empties": lambda: "[" + ",".join(["[]"] * 6000000) + "]",
}


def document_with(value):
    """A single-node document that carries `value` in its "ui"."""
    return '{"node": "ListLength", "inputs": {"List": [1]}, "ui": {"v": ' + value + "}}"


def generate(shape):
    """Writes a value shape's files, in a process of its own (see run_row)."""
    text = MAKERS[SHAPES[shape][1]]()
    write("doc.json", document_with(text))
    write("line.jsonl", document_with(text) + "\n")
    write("value.json", text)
    write("graph-line.jsonl", '{"x": ' + text + "}\n")
    write("messages.json", '{"k": ' + text + "}")


# What each shape must end with: the exit status and the start of the one
# line on standard error (or of the batch's error line, or of Python's
# exception text, or of the server's answer).
OUT_OF_MEMORY = (1, "out of memory")
BAD = (2, "bad document")
TIME = (1, "time limit exceeded")
CLOSED = (1, "cannot write")


class Row:
    def __init__(self, entry, shape, expect, xfail=None, python=False):
        self.entry, self.shape, self.expect, self.xfail, self.python = entry, shape, expect, xfail, python


def command(*args):
    return [COMMAND] + list(args) + ["--max-memory", LIMIT, "--time-limit", str(SECONDS)]


def graph_command(*args):
    return [COMMAND, "graph"] + list(args) + ["--max-memory", LIMIT, "--time-limit", str(SECONDS)]


def python_program(body):
    return [PYTHON, "-c", "import sys, ordwyn\ntry:\n" + "".join("    " + line + "\n" for line in body.splitlines()) +
            "except Exception as e:\n    print('ordwyn: %s: %s' % (type(e).__name__, e), file=sys.stderr)\n    sys.exit(1)\n"]


PY_LIMITS = "max_memory=%d, time_limit=%s" % (LIMIT_BYTES, SECONDS)


def entry_points(shape):
    """For a shape, {entry point: (argv, stdin, expected failure)}."""
    kind, text = SHAPES[shape]
    if kind == "value":
        # A child's peak memory counts what it was forked from: the big
        # texts are made in a process of their own, never in this one.
        subprocess.run([PYTHON, __file__, "--generate", WORK, shape], check=True)
        doc, line, value = path("doc.json"), path("line.jsonl"), path("value.json")
        graph_line, messages = path("graph-line.jsonl"), path("messages.json")
        return {
            "run FILE": (command("run", doc), None),
            "run -": (command("run", "-"), doc),
            "graph --dot": (graph_command("--dot", doc), None),
            "--input NAME=@FILE": (command("run", GRAPH, "--input", "x=@" + value), None),
            "--messages": (command("run", GRAPH, "--messages", messages), None),
            "a batch line": (command("run", "--batch", line), None),
            "a --graph batch line": (command("run", "--batch", graph_line, "--graph", GRAPH), None),
            "Python run": (python_program("ordwyn.Graph(%r, max_memory=%d).run(%s)" % (doc, LIMIT_BYTES, PY_LIMITS)), None),
            "Python Graph": (python_program("ordwyn.Graph(%r, max_memory=%d)" % (doc, LIMIT_BYTES)), None),
            "Python Graph.trace": (python_program("ordwyn.Graph(%r, max_memory=%d).trace(%s)" % (doc, LIMIT_BYTES, PY_LIMITS)), None),
            "Python run_batch": (python_program("ordwyn.run_batch([open(%r).read()], %s)" % (doc, PY_LIMITS)), None),
            "C++ RunDocument": ([DRIVER, "run", doc, str(LIMIT_BYTES), str(SECONDS)], None),
            "C++ ReadGraph": ([DRIVER, "graph", doc, str(LIMIT_BYTES), str(SECONDS)], None),
            "C++ ToDot": ([DRIVER, "dot", doc, str(LIMIT_BYTES), str(SECONDS)], None),
        }
    if kind == "document":
        doc = write("doc.json", text)
        line = write("line.jsonl", text + "\n")
        return {
            "run FILE": (command("run", doc), None),
            "run --trace": (command("run", doc, "--trace"), None),
            "a batch line": (command("run", "--batch", line), None),
            "Python run_batch": (python_program("ordwyn.run_batch([open(%r).read()], as_json=True, %s)" % (doc, PY_LIMITS)), None),
            "Python Graph.trace": (python_program("ordwyn.Graph(%r).trace(%s)" % (doc, PY_LIMITS)), None),
            "C++ RunDocument": ([DRIVER, "run", doc, str(LIMIT_BYTES), str(SECONDS)], None),
        }
    if kind == "stdin":
        return {
            "run -": (command("run", "-"), text),
            "graph --dot": (graph_command("--dot", "-"), text),
            "--input NAME=@FILE": (command("run", GRAPH, "--input", "x=@/dev/stdin"), text),
            "--messages": (command("run", GRAPH, "--messages", "/dev/stdin"), text),
            "a batch line": (command("run", "--batch", "-"), text),
        }
    # A closed output: a result larger than a pipe holds.
    big = write("big.json", '{"node": "ResizeList", "inputs": {"List": [1], "NewSize": 100000}}')
    batch = write("big.jsonl", (open(big).read() + "\n") * 10)
    wide = write("wide.json", '{"nodes": {' + ", ".join('"n%d": {"node": "ListLength", "inputs": {"List": [1]}}' % i
                                                       for i in range(3000)) + "}}")
    return {
        "run FILE": (command("run", big), None),
        "a batch line": (command("run", "--batch", batch), None),
        "graph --dot": (graph_command("--dot", wide), None),
        "nodes": ([COMMAND, "nodes"], None),
    }


# The expected outcome of each pair: the exit status and what the child
# says. Python raises (exit 1 from the row's program, naming the exception).
def expected(entry, shape):
    python = entry.startswith("Python")
    if shape == "closed output":
        return CLOSED
    if SHAPES[shape][0] == "stdin":
        return TIME
    if shape == "deep nesting":
        if python:
            return (1, "BadDocument")
        # The messages file is the command's own setting: a usage error.
        return (2, "nesting") if entry == "--messages" else BAD
    if python:
        return (1, "MemoryError")
    return OUT_OF_MEMORY


# Rows that wait for another part's mend, with the reason. The lead takes a
# mark off when that part lands.
XFAIL = {}

# Entry points whose caller holds the document's text itself (a C++ string,
# a Python str): that copy is the caller's, beside what the limit bounds.
CALLER_HOLDS_TEXT = ("C++ RunDocument", "C++ ReadGraph", "C++ ToDot", "Python run_batch")


def feed(pipe, how, stop):
    """Feeds a child's standard input: nothing (blocked), or a byte at a time."""
    try:
        if how == "slow":
            for ch in LIST_LENGTH:
                if stop.wait(0.05):
                    break
                os.write(pipe, ch.encode())
        else:
            os.write(pipe, LIST_LENGTH[:10].encode())
        stop.wait(5)
    except OSError:
        pass  # the child has gone
    finally:
        os.close(pipe)


def run_row(argv, stdin):
    """Runs one child; returns (status, stderr and stdout's first line, seconds, peak KiB)."""
    stop = threading.Event()
    feeder = None
    stdout = subprocess.PIPE
    closed_read = None
    if stdin in ("blocked", "slow"):
        read, write_end = os.pipe()
        feeder = threading.Thread(target=feed, args=(write_end, stdin, stop))
        stdin_file = read
    elif stdin:
        stdin_file = open(stdin, "rb")
    else:
        stdin_file = subprocess.DEVNULL
    if argv[:2] == ["closed"]:
        argv = argv[2:]
    if SHAPE_OUTPUT_CLOSED[0]:
        closed_read, stdout = os.pipe()
        os.close(closed_read)
    started = time.monotonic()
    child = subprocess.Popen(argv, stdin=stdin_file, stdout=stdout, stderr=subprocess.PIPE, env=ENV,
                             pass_fds=(), close_fds=True)
    if feeder:
        os.close(stdin_file)
        feeder.start()
    if isinstance(stdout, int) and stdout != subprocess.PIPE:
        os.close(stdout)
    # Read what the child says without holding its output: the first line only.
    first = b""
    err = b""
    streams = [s for s in (child.stdout, child.stderr) if s]
    deadline = started + SECONDS + MARGIN + 1.5
    while streams:
        ready, _, _ = select.select(streams, [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            child.kill()  # far past its limit: the row fails, quickly
            break
        for s in ready:
            chunk = os.read(s.fileno(), 1 << 16)
            if not chunk:
                streams.remove(s)
            elif s is child.stderr:
                err += chunk[: 4096 - len(err)] if len(err) < 4096 else b""
            else:
                if len(first) < 4096:
                    first += chunk[: 4096 - len(first)]
                # A batch has answered its stalled line: its input may end.
                stop.set()
    _, raw, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - started
    stop.set()
    if feeder:
        feeder.join()
    if hasattr(stdin_file, "close"):
        stdin_file.close()
    status = os.waitstatus_to_exitcode(raw)
    said = err.decode(errors="replace") + first.decode(errors="replace").split("\n")[0]
    return status, said, seconds, usage.ru_maxrss


SHAPE_OUTPUT_CLOSED = [False]
ENV = dict(os.environ)


def python_baseline():
    argv = python_program("pass")
    child = subprocess.Popen(argv, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss


def serve():
    """Starts `ordwyn serve` on 127.0.0.1 and a free port; returns (child, port)."""
    child = subprocess.Popen([COMMAND, "serve", "--host", "127.0.0.1", "--port", "0", "--max-memory", LIMIT,
                              "--time-limit", str(SECONDS), "--max-body", "32M"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    line = child.stdout.readline().decode()
    return child, int(line.rstrip().rstrip("/").rsplit(":", 1)[1])


def stop(child):
    """Stops a server; its peak resident memory in KiB."""
    child.send_signal(signal.SIGTERM)
    child.stdout.close()
    child.stderr.close()
    _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss


def post(port, route, body, slow=False):
    """One request to the server; (HTTP status, its text, seconds)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=SECONDS + MARGIN + 1.5) as s:
        head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                "Content-Length: %d\r\nConnection: close\r\n\r\n" % (route, port, len(body)))
        try:
            s.sendall(head.encode())
            if slow:
                for i in range(len(body)):
                    s.sendall(body[i:i + 1])
                    time.sleep(0.05)
            else:
                s.sendall(body)
        except OSError:
            pass  # the server answered before taking it all
        answer = b""
        try:
            while len(answer) < 4096:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
    text = answer.decode(errors="replace")
    status = int(text.split(" ", 2)[1]) if text.startswith("HTTP/") else 0
    return status, text.split("\r\n\r\n", 1)[-1][:300], time.monotonic() - started


# The server's answers: 400 for a bad document, 413 for a body over its
# limit (32M here, so that the smaller shapes are read), 422 for a run that
# reached a limit.
SERVER_XFAIL = {}


def server_rows(report):
    baseline = stop(serve()[0])
    child, port = serve()
    for shape in ("huge document", "deep nesting", "10^6 keys", "6 million empty arrays", "huge result", "slow input"):
        kind = SHAPES[shape][0]
        if kind == "value":
            subprocess.run([PYTHON, __file__, "--generate", WORK, shape], check=True)
            body = open(path("doc.json"), "rb").read()
        else:
            body = (SHAPES[shape][1] if kind == "document" else LIST_LENGTH).encode()
        for route in ("/api/run", "/api/dot") if kind == "value" else ("/api/run", "/api/run?trace=1"):
            status, text, seconds = post(port, route, body, slow=shape == "slow input")
            refused = status == 413 or (status in (400, 422) and "error" in text)
            if shape == "slow input":
                # A request still arriving at the time limit: the connection is closed.
                refused = status == 0
            problems = [] if refused else ["HTTP %s %r" % (status, text[:120])]
            if seconds > SECONDS + MARGIN:
                problems.append("took %.2f s" % seconds)
            report("server " + route, shape, "HTTP %3s, %5.2f s" % (status, seconds), problems,
                   SERVER_XFAIL.get((route, shape)))
        body = None
    peak = stop(child)
    bound = LIMIT_BYTES // 1024 + CONSTANT_KIB + baseline
    report("server (all routes)", "its peak", "%5d MiB" % (peak >> 10),
           ["peak %d MiB, above %d MiB" % (peak >> 10, bound >> 10)] if peak > bound else [],
           SERVER_XFAIL.get(("(all routes)", "its peak")))


def main():
    baseline = python_baseline()
    failures, unexpected_passes, expected_failures, passed = [], [], [], []
    began = time.monotonic()

    def report(entry, shape, figures, problems, reason):
        name = "%-22s %-24s" % (entry, shape)
        if reason and problems:
            expected_failures.append(name)
            print("xfail %s %s: %s (%s)" % (name, figures, "; ".join(problems), reason), flush=True)
        elif reason:
            unexpected_passes.append(name)
            print("XPASS %s %s: take its mark off (%s)" % (name, figures, reason), flush=True)
        elif problems:
            failures.append(name)
            print("FAIL  %s %s: %s" % (name, figures, "; ".join(problems)), flush=True)
        else:
            passed.append(name)
            print("ok    %s %s" % (name, figures), flush=True)

    for shape in SHAPES:
        SHAPE_OUTPUT_CLOSED[0] = SHAPES[shape][0] == "stdout"
        for entry, (argv, stdin) in entry_points(shape).items():
            want_status, want_text = expected(entry, shape)
            status, said, seconds, peak = run_row(argv, stdin)
            bound = LIMIT_BYTES // 1024 + CONSTANT_KIB + (baseline if argv[0] == PYTHON else 0)
            if entry in CALLER_HOLDS_TEXT and SHAPES[shape][0] in ("value", "document"):
                bound += os.path.getsize(path("doc.json")) // 1024
            problems = []
            if status != want_status:
                problems.append("exit %s, not %s" % (status, want_status))
            if want_text not in said:
                problems.append("says %r, not %r" % (said[:160], want_text))
            if peak > bound:
                problems.append("peak %d MiB, above %d MiB" % (peak >> 10, bound >> 10))
            if seconds > SECONDS + MARGIN:
                problems.append("took %.2f s" % seconds)
            report(entry, shape, "exit %3s, %5.2f s, %5d MiB" % (status, seconds, peak >> 10), problems,
                   XFAIL.get((entry, shape)))
    server_rows(report)
    rows = len(failures) + len(expected_failures) + len(unexpected_passes) + len(passed)
    print("%d rows in %.1f s: %d failed, %d expected failures, %d passed unexpectedly" %
          (rows, time.monotonic() - began, len(failures), len(expected_failures), len(unexpected_passes)))
    return 1 if failures or unexpected_passes else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--generate"]:
        generate(sys.argv[3])
        sys.exit(0)
    try:
        sys.exit(main())
    finally:
        subprocess.run(["rm", "-rf", WORK])
