#!/usr/bin/python3
"""The Python module beside plain Python, in one run.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python.py [threads] [--only NAME...]

Prints each figure with its target. The eight operations at 10^6 items
each run beside the best plain Python that gives the same result (checked
equal once), their runs taken in turn, and the medians are compared: a
machine whose speed drifts (others share it) then slows both alike.
"""
import collections
import random
import statistics
import sys
import time
import timeit

import ordwyn

REPEAT = 5


def best(fn, number=1):
    return min(timeit.repeat(fn, number=number, repeat=REPEAT)) / number


def paired(ours, theirs, repeat=REPEAT):
    """The median time of each, their runs taken in turn."""
    a, b = [], []
    for _ in range(repeat):
        a.append(min(timeit.repeat(ours, number=1, repeat=1)))
        b.append(min(timeit.repeat(theirs, number=1, repeat=1)))
    return statistics.median(a), statistics.median(b)


def dedupe(items):
    seen, out = set(), []
    for s in items:
        if s not in seen:
            seen.add(s)
            out.append(s)
    return out


def row(name, mine, theirs, target, holds):
    print(f"{name:<52} {mine:>12} {theirs:>12}   {target:<34} {'holds' if holds else 'MISSED'}", flush=True)
    return holds


def output(result, port):
    return result.outputs[port]


def cases():
    """(name, ordwyn's call, plain Python's, what ordwyn's gives that must equal plain Python's, most ratio)."""
    n = 10**6
    rng = random.Random(1)
    ints = list(range(n))
    big = [2**30 + i for i in range(n)]
    floats = [i * 0.5 for i in range(n)]

    def cull_plain(l):
        r = l[:]
        del r[2::3]
        return r

    yield ("CullN of 10^6 ints, frequency 3", lambda: ordwyn.run("CullN", listBase=ints, frequency=3),
           lambda: cull_plain(ints), lambda r: output(r, "outputList"), 1.5)
    yield ("CullN of 10^6 ints >= 2^30", lambda: ordwyn.run("CullN", listBase=big, frequency=3),
           lambda: cull_plain(big), lambda r: output(r, "outputList"), 1.5)
    yield ("CullN of 10^6 floats", lambda: ordwyn.run("CullN", listBase=floats, frequency=3),
           lambda: cull_plain(floats), lambda r: output(r, "outputList"), 1.5)

    eight = [list(range(k * n // 8, (k + 1) * n // 8)) for k in range(8)]
    ports = {"List1": eight[0], **{f"List2{k}": eight[k] for k in range(1, 8)}}
    yield ("Merge of 8 lists of 125000 ints", lambda: ordwyn.run("Merge", ports),
           lambda: [x for l in eight for x in l], lambda r: output(r, "MergedList"), 1.5)

    yield ("ShiftList of 10^6 ints by 1000, wrapped", lambda: ordwyn.run("ShiftList", List=ints, Shift=1000, Wrap=True),
           lambda: ints[1000:] + ints[:1000], lambda r: output(r, "Result"), 1.5)

    matrix = [list(range(r * 1000, r * 1000 + 1000)) for r in range(1000)]
    yield ("TransposeList of 1000x1000 ints", lambda: ordwyn.run("TransposeList", List=matrix),
           lambda: [list(c) for c in zip(*matrix)], lambda r: output(r, "List"), 1.5)

    ragged, k = [], 0
    while k < n:
        m = min(rng.randrange(1, 20), n - k)
        ragged.append(list(range(k, k + m)))
        k += m
    yield ("FlattenList of a ragged list of 10^6 ints", lambda: ordwyn.run("FlattenList", List=ragged),
           lambda: [x for sub in ragged for x in sub], lambda r: output(r, "List"), 1.5)

    keys = [rng.randrange(n) for _ in range(n)]
    values = [f"v{i}" for i in range(n)]

    def sort_plain():
        order = sorted(range(n), key=keys.__getitem__)
        return [keys[i] for i in order], [values[i] for i in order]

    yield ("SortList of 10^6 int keys and str values", lambda: ordwyn.run("SortList", keysList=keys, values=values),
           sort_plain, lambda r: (output(r, "keysListOutput"), output(r, "valuesListOutput")), 0.5)

    a = [rng.randrange(n // 2) for _ in range(n)]
    b = [rng.randrange(n // 2) for _ in range(n)]

    def intersect_plain():
        left = collections.Counter(b)
        out = []
        for x in a:
            if left[x] > 0:
                left[x] -= 1
                out.append(x)
        return out

    yield ("IntersectList of two lists of 10^6 ints", lambda: ordwyn.run("IntersectList", list1=a, list2=b),
           intersect_plain, lambda r: output(r, "intersection"), 0.5)

    words = [f"Item-{rng.randrange(n // 2)}" for _ in range(n)]
    words = [w.upper() if rng.random() < 0.3 else w for w in words]

    def dedupe_plain():
        seen, out = set(), []
        for s in words:
            key = s.lower()
            if key not in seen:
                seen.add(key)
                out.append(s)
        return out

    yield ("RemoveDuplicates of 10^6 mixed-case strings", lambda: ordwyn.run("RemoveDuplicates", ListInput=words),
           dedupe_plain, lambda r: output(r, "ListOutput"), 0.5)


def main():
    args = sys.argv[1:]
    only = args[args.index("--only") + 1:] if "--only" in args else None
    if only is not None:
        args = args[:args.index("--only")]
    threads = int(args[0]) if args else 8
    print(f"ordwyn {ordwyn.PLUGIN}, {ordwyn.cores()} cores available; medians of {REPEAT} runs, taken in turn")
    print(f"{'case':<52} {'ordwyn':>12} {'plain':>12}   target")
    ok = True

    for name, ours, theirs, give, most in cases():
        if only is not None and not any(o.lower() in name.lower() for o in only):
            continue
        mine, plain = give(ours()), theirs()
        if mine != plain:
            print(f"{name}: the results differ", flush=True)
            ok = False
            continue
        del mine, plain
        t, p = paired(ours, theirs)
        ok &= row(name, f"{t * 1e3:.1f} ms", f"{p * 1e3:.1f} ms", f"<= {most}x ({t / p:.2f}x)", t <= most * p)
    if only is not None:
        return 0 if ok else 1

    calls = 20000
    per_call = best(lambda: ordwyn.run("ListLength", List=[1]), number=calls)
    ok &= row("run('ListLength', List=[1]) per call", f"{per_call * 1e6:.2f} us", "-", "<= 5 us", per_call <= 5e-6)

    ints = list(range(10**6))
    cull, comprehension = paired(lambda: ordwyn.run("CullN", listBase=ints, frequency=3),
                                 lambda: [x for i, x in enumerate(ints) if (i + 1) % 3])
    ok &= row("CullN of 10^6 ints beside a comprehension", f"{cull * 1e3:.1f} ms", f"{comprehension * 1e3:.1f} ms",
              "<= the comprehension", cull <= comprehension)
    rng = random.Random(1)
    strings = [f"item-{rng.randrange(500000)}" for _ in range(10**6)]
    ours, loop = paired(lambda: ordwyn.run("RemoveDuplicates", ListInput=strings), lambda: dedupe(strings))
    ok &= row("RemoveDuplicates of 10^6 strings beside a set", f"{ours * 1e3:.1f} ms", f"{loop * 1e3:.1f} ms",
              "<= half the set-based loop", ours <= loop / 2)
    del strings
    try:
        import numpy
    except ImportError:
        print("NumPy is not installed: no array figures")
        numpy = None
    else:
        array = numpy.arange(10**6, dtype=numpy.int32)
        try:
            ordwyn.run("CullN", listBase=array[:1], frequency=3, as_numpy=True)
        except TypeError:  # an older build, to compare with
            print("this build takes no NumPy arrays: no array figures")
            numpy = None
    if numpy is not None:
        ours, listed = paired(lambda: ordwyn.run("ListLength", List=array), lambda: ordwyn.run("ListLength", List=ints))
        ok &= row("ListLength of a 10^6 int32 array beside a list", f"{ours * 1e3:.1f} ms", f"{listed * 1e3:.1f} ms",
                  f"<= half the list ({ours / listed:.2f}x)", ours <= listed / 2)
        ours, listed = paired(lambda: ordwyn.run("CullN", listBase=array, frequency=3, as_numpy=True),
                              lambda: ordwyn.run("CullN", listBase=ints, frequency=3))
        row("CullN of it, as_numpy=True, beside the list's", f"{ours * 1e3:.1f} ms", f"{listed * 1e3:.1f} ms",
            f"(no target: {ours / listed:.2f}x)", True)
        del array
    del ints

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
