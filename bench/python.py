#!/usr/bin/python3
"""The Python module beside plain Python, in one run.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python.py

Prints each figure with its target; best of 5 runs each (timeit), the
runs of a pair taken in turn.
"""
import random
import sys
import time
import timeit

import ordwyn

REPEAT = 5


def best(fn, number=1):
    return min(timeit.repeat(fn, number=number, repeat=REPEAT)) / number


def paired(ours, theirs, repeat=REPEAT):
    """The best time of each, their runs taken in turn: a machine whose speed
    drifts during the run then slows both alike."""
    a, b = [], []
    for _ in range(repeat):
        a.append(min(timeit.repeat(ours, number=1, repeat=1)))
        b.append(min(timeit.repeat(theirs, number=1, repeat=1)))
    return min(a), min(b)


def dedupe(items):
    seen, out = set(), []
    for s in items:
        if s not in seen:
            seen.add(s)
            out.append(s)
    return out


def row(name, mine, theirs, target, holds):
    print(f"{name:<44} {mine:>12} {theirs:>14}   {target:<30} {'holds' if holds else 'MISSED'}")
    return holds


def main():
    threads = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    print(f"ordwyn {ordwyn.PLUGIN}, {ordwyn.cores()} cores available")
    print(f"{'case':<44} {'ordwyn':>12} {'baseline':>14}   target")
    ok = True

    calls = 20000
    per_call = best(lambda: ordwyn.run("ListLength", List=[1]), number=calls)
    ok &= row("run('ListLength', List=[1]) per call", f"{per_call * 1e6:.2f} us", "-", "<= 5 us", per_call <= 5e-6)

    ints = list(range(10**6))
    cull, comprehension = paired(lambda: ordwyn.run("CullN", listBase=ints, frequency=3),
                                 lambda: [x for i, x in enumerate(ints) if (i + 1) % 3])
    ok &= row("CullN of 10^6 ints, frequency 3", f"{cull * 1e3:.1f} ms", f"{comprehension * 1e3:.1f} ms",
              "<= the comprehension", cull <= comprehension)

    rng = random.Random(1)
    strings = [f"item-{rng.randrange(500000)}" for _ in range(10**6)]
    ours, loop = paired(lambda: ordwyn.run("RemoveDuplicates", ListInput=strings), lambda: dedupe(strings))
    ok &= row("RemoveDuplicates of 10^6 strings", f"{ours * 1e3:.1f} ms", f"{loop * 1e3:.1f} ms",
              "<= half the set-based loop", ours <= loop / 2)

    documents = [{"node": "CullN", "inputs": {"listBase": list(range(i % 10, i % 10 + 10)), "frequency": 3}}
                 for i in range(100000)]
    one = best(lambda: ordwyn.run_batch(documents, threads=1))
    many = best(lambda: ordwyn.run_batch(documents, threads=threads))
    ok &= row(f"run_batch of 10^5 CullN documents, {threads} vs 1", f"{many * 1e3:.0f} ms",
              f"{one * 1e3:.0f} ms", f">= 4x ({one / many:.1f}x)", one / many >= 4)
    # What bounds the ratio: the calling thread's share, which the
    # interpreter's lock keeps on one thread (reading the Python documents,
    # building the results; with as_json=True results are one str each),
    # against the workers' in all. The best of 5 by wall time.
    for label, json in (("results", False), ("as_json", True)):
        runs = []
        for _ in range(REPEAT):
            wall, cpu, caller = time.perf_counter(), time.process_time(), time.thread_time()
            ordwyn.run_batch(documents, threads=threads, as_json=json)
            runs.append((time.perf_counter() - wall, time.thread_time() - caller, time.process_time() - cpu))
        wall, caller, cpu = min(runs)
        print(f"  {threads} threads, {label}: {wall * 1e3:.0f} ms wall, {caller * 1e3:.0f} ms CPU on the calling thread, "
              f"{(cpu - caller) * 1e3:.0f} ms CPU on the workers")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
