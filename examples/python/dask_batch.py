"""Evaluates a JSON Lines file of ordwyn documents on a Dask cluster.

Each line is one document, as `ordwyn run --batch` reads it (a single node
or a graph). The file is cut into partitions of whole lines, the cluster's
workers read their partitions' bytes and run them through ordwyn.run_batch on
their cores, and the results come back in file order: one line per input
line, blank and bad lines included, in the format of `ordwyn run --batch`
byte for byte (a line that is not a good document gives
{"error":"bad document: ...","line":N}, lines counted from 1).

    python3 examples/python/dask_batch.py documents.jsonl                   # a local cluster
    python3 examples/python/dask_batch.py documents.jsonl --workers 4 -o results.jsonl
    python3 examples/python/dask_batch.py documents.jsonl --scheduler-port 8786 --worker-ports 9000:9010
    python3 examples/python/dask_batch.py documents.jsonl --scheduler tcp://host:8786

The local cluster listens on 127.0.0.1 only, on the ports given (by default
ports the system picks). Every worker needs `import ordwyn` to work
(PYTHONPATH, or the package installed on the worker machines) and the file
at the same path.
"""
import argparse
import json
import sys

import dask
from dask.distributed import Client, LocalCluster

import ordwyn


def error_line(exception, number):
    """The command's result line for a line that failed."""
    if isinstance(exception, ordwyn.BadDocument):
        text = "bad document: " + str(exception)
    elif isinstance(exception, (MemoryError, TimeoutError, ordwyn.HostError)):
        text = str(exception)
    else:
        text = "internal error: " + str(exception)
    # Compact, with the characters the command escapes escaped the same way.
    return '{"error":' + json.dumps(text, ensure_ascii=False) + ',"line":' + str(number) + "}"


def evaluate_lines(lines, first_line=1, threads=None):
    """Result lines (str) for `lines` (bytes, without their newlines), the first numbered `first_line`."""
    results = ordwyn.run_batch(lines, threads=threads, as_json=True, return_exceptions=True)
    return [r if isinstance(r, str) else error_line(r, first_line + i) for i, r in enumerate(results)]


def evaluate_partition(path, start, end, first_line, threads=None):
    """The result lines of the bytes [start, end) of `path`, whole lines from line `first_line` on."""
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read(end - start)
    lines = data.split(b"\n")
    if data.endswith(b"\n"):
        lines.pop()  # the newline ends the last line; it starts none
    return evaluate_lines(lines, first_line, threads)


def partitions(path, blocksize):
    """(start, end, first line) of each partition of `path`: whole lines, about `blocksize` bytes each."""
    parts = []
    start, line = 0, 1
    with open(path, "rb") as f:
        while True:
            block = f.read(blocksize)
            if not block:
                break
            if not block.endswith(b"\n"):
                block += f.readline()  # to the end of the line
            parts.append((start, start + len(block), line))
            start += len(block)
            line += block.count(b"\n")
    return parts


def evaluate(path, client, blocksize=1 << 20, threads=None):
    """The result lines of every line of the JSON Lines file `path`, in file order."""
    tasks = [dask.delayed(evaluate_partition)(path, start, end, first, threads)
             for start, end, first in partitions(path, blocksize)]
    return [line for part in client.compute(tasks, sync=True) for line in part]


def size(text):
    """A byte count: 1048576, 64KiB, 1MiB."""
    units = {"kib": 1 << 10, "mib": 1 << 20, "gib": 1 << 30, "kb": 1000, "mb": 1000**2, "gb": 1000**3, "b": 1}
    lowered = text.strip().lower()
    for unit, factor in units.items():
        if lowered.endswith(unit):
            return max(1, int(float(lowered[: -len(unit)]) * factor))
    return max(1, int(lowered))


def ports(text):
    """A port or a range of them, as Dask takes it: 9000 or 9000:9010."""
    low, _, high = text.partition(":")
    if not (low.isdigit() and (not high or high.isdigit())):
        raise argparse.ArgumentTypeError(f"not a port or a range of ports: {text!r}")
    return text if high else int(low)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("documents", help="a JSON Lines file, one document per line")
    parser.add_argument("-o", "--output", help="write the results here (default: standard output)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster (default 2)")
    parser.add_argument("--threads", type=int, help="threads per worker (default: the cores divided among the "
                        "local workers, or each worker's cores)")
    parser.add_argument("--scheduler-port", type=int, default=0,
                        help="the local scheduler's port (default 0: one the system picks)")
    parser.add_argument("--worker-ports", type=ports, default=0, metavar="PORT[:LAST]",
                        help="the local workers' ports, a range for several workers (default: ports the system picks)")
    parser.add_argument("--nanny-ports", type=ports, default=0, metavar="PORT[:LAST]",
                        help="the ports of the local workers' nannies (default: ports the system picks)")
    parser.add_argument("--dashboard", metavar="PORT", type=int,
                        help="serve the local cluster's dashboard on 127.0.0.1:PORT (default: none)")
    parser.add_argument("--blocksize", type=size, default=1 << 20, help="bytes of the file per partition (default 1MiB)")
    args = parser.parse_args(argv)
    if args.workers < 1 or (args.threads is not None and args.threads < 1):
        parser.error("--workers and --threads take a number above 0")

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
        threads = args.threads  # None: each worker uses its own cores
    else:
        dashboard = f"127.0.0.1:{args.dashboard}" if args.dashboard is not None else None
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                               scheduler_port=args.scheduler_port, dashboard_address=dashboard,
                               worker_port=args.worker_ports, port=args.nanny_ports)
        client = Client(cluster)
        threads = args.threads or max(1, ordwyn.cores() // args.workers)
    try:
        results = evaluate(args.documents, client, args.blocksize, threads)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # Bytes that are not UTF-8 come back as the lines held them.
    out = open(args.output, "w", encoding="utf-8", errors="surrogateescape", newline="\n") if args.output else \
        open(sys.stdout.fileno(), "w", encoding="utf-8", errors="surrogateescape", newline="\n", closefd=False)
    with out:
        for line in results:
            out.write(line + "\n")


if __name__ == "__main__":
    main()
