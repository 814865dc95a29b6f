"""Evaluates a JSON Lines file of ordwyn documents on a Dask cluster.

Each line is one document, as `ordwyn run` reads it (a single node or a
graph). dask.bag splits the file into partitions, the cluster's workers run
each partition through ordwyn.run_batch on their cores, and the results come
back in file order, one JSON line each, as `ordwyn run` prints them; a line
that is not a good document gives {"error": "...", "type": "..."} in its place.

    python3 examples/python/dask_batch.py documents.jsonl                   # a local cluster
    python3 examples/python/dask_batch.py documents.jsonl --workers 4 -o results.jsonl
    python3 examples/python/dask_batch.py documents.jsonl --scheduler tcp://host:8786

Every worker needs `import ordwyn` to work (PYTHONPATH, or the package
installed on the worker machines).
"""
import argparse
import json
import sys

import dask.bag
from dask.distributed import Client, LocalCluster

import ordwyn


def evaluate_partition(lines, threads=None):
    """One partition of lines to their results, on `threads` threads of this worker."""
    documents = [line for line in lines if line.strip()]
    results = ordwyn.run_batch(documents, threads=threads, as_json=True, return_exceptions=True)
    return [r if isinstance(r, str) else json.dumps({"error": str(r), "type": type(r).__name__}) for r in results]


def evaluate(path, client, blocksize="1MiB", threads=None):
    """The results of every document of the JSON Lines file `path`, in file order."""
    lines = dask.bag.read_text(path, blocksize=blocksize)
    results = lines.map_partitions(evaluate_partition, threads=threads)
    return client.compute(results).result()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("documents", help="a JSON Lines file, one document per line")
    parser.add_argument("-o", "--output", help="write the results here (default: standard output)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster (default 2)")
    parser.add_argument("--blocksize", default="1MiB", help="bytes of the file per partition (default 1MiB)")
    args = parser.parse_args(argv)

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
        threads = None  # each worker uses its own cores
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
        threads = max(1, ordwyn.cores() // args.workers)
    try:
        results = evaluate(args.documents, client, args.blocksize, threads)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    out = open(args.output, "w", encoding="utf-8") if args.output else sys.stdout
    try:
        for line in results:
            out.write(line + "\n")
    finally:
        if out is not sys.stdout:
            out.close()


if __name__ == "__main__":
    main()
