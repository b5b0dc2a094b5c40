#!/usr/bin/env python3
"""Replays every input the fuzzers kept through the checked build and checks the contract.

Usage: replay.py PROGRAM SORTER OUTDIR    (fuzz/run.sh calls it; SORTER is tests/lib/sort_order.cpp
built, which gives the brute force the library sort's order)
Replays OUTDIR/seeds (the case table's inputs and the examples) and OUTDIR/afl/*/{queue,crashes,
hangs}. Each run is judged by the contract whatever its size (loose), by the model of the
message rules (tests/lib/messages.py), and, when the family is small enough, by the brute force
of tests/lib/oracle.py (exact). Each break is kept as OUTDIR/findings/KIND-HASH, the input, with
KIND-HASH.txt, what it gave and why it is wrong. The rules and the kinds: fuzz/README.md.
Cost: one run per distinct input, on every core; the exit status is 1 if anything broke.
"""
import concurrent.futures
import glob
import hashlib
import os
import re
import sys

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))  # the one bootstrap: tests/README.md
from lib import harness, oracle  # noqa: E402
from lib.brute import crosses  # noqa: E402
from lib.messages import Bad, first_trace, read  # noqa: E402

HANG_S = 10
SMALL_SETS, SMALL_ELEMENTS = 300, 30000  # what the brute force, every pair of sets, judges
CAP = 512 << 20  # max_allocation_size_mb below, in bytes
ENV = dict(os.environ, ASAN_OPTIONS="max_allocation_size_mb=512", UBSAN_OPTIONS="print_stacktrace=1")
OOM = re.compile(rb"==\d+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n")
CHECKER = re.compile(rb"Sanitizer|runtime error|Error: attempt|Assertion|terminate called")
YES = re.compile(rb"YES\n([1-9][0-9]*) ([1-9][0-9]*)\n")


def small(data):
    """The instance as read (n, m, sets), if it is valid and small enough for the brute force."""
    try:
        n, m, sets = read(data)
    except Bad:
        return None
    return (n, m, sets) if n <= SMALL_SETS and sum(map(len, sets)) <= SMALL_ELEMENTS else None


def judge(data, status, out, err, order):
    """What is wrong with this run: (kind, why), or None. order: the size order of a small
    instance, for the brute force; None for the rest."""
    try:
        n, m, sets = read(data)
    except Bad as e:
        if status == 1 and not out and err == f"laminar: {e}\n".encode():
            return None
        return ("reader" if status in (0, 1) and not CHECKER.search(err) else "crash", f"the model's error: {e}")
    return loose(n, m, sets, status, out, err) or (exact(m, sets, status, out, err, order) if order is not None else None)


def exact(m, sets, status, out, err, order):  # a run that loose() passed, judged as the stress test judges
    return oracle.judge(m, [[x + 1 for x in s] for s in sets], status, out.decode(errors="replace"),
                        err.decode(errors="replace"), order)[0]


def loose(n, m, sets, status, out, err):
    """What the contract alone makes wrong, whatever the size: (kind, why), or None."""
    lines = err.splitlines(keepends=True)
    trace_ok = lines[:1] == [first_trace(n, m, sets)] and lines[1:2] and lines[1].startswith(b"[input]: ")
    if status == 1 and not out:  # the owner table is made before any trace line
        oom = len(lines) == 2 and OOM.fullmatch(lines[0]) and lines[1] == b"laminar: out of memory\n"
        table = min(m, sum(map(len, sets)))  # m entries, or one per distinct element when m is larger
        return None if oom and 4 * table > CAP else ("reader", "a valid input failed")
    if status != 0 or CHECKER.search(err):
        return ("crash", "a check fired") if status not in (0, 1) or CHECKER.search(err) else \
            ("stdout", "status 1 with a verdict")
    y = YES.fullmatch(out)
    if out != b"NO\n" and not (y and y[1] != y[2] and int(y[1]) <= n and int(y[2]) <= n):
        return "stdout", "not NO, nor YES and two different positions in 1..n"
    if not trace_ok or len(lines) != (2 if out == b"NO\n" else 3):
        return "trace", "trace line 1 not the instance as read, line 2 not the sorted list, or a line too many or few"
    if out == b"NO\n":
        return None
    if not lines[2].startswith(b"[i, prev, cnt, ssize(input[prev].second)]: "):
        return "trace", "trace line 3 is not the crossing's"
    return None if crosses(set(sets[int(y[1]) - 1]), set(sets[int(y[2]) - 1])) else ("answer", "the pair does not cross")


def replay(prog, data, order):  # what is wrong with one run, or None; its status, stdout and stderr
    got = harness.run([prog], data, env=ENV, timeout=HANG_S)
    status, out, err = got["status"], got["out"], got["err"]
    if isinstance(status, str):  # killed at the timeout
        return ("hang", f"still running after {HANG_S} s"), None, b"", b""
    return judge(data, status, out, err, order), status, out, err


def stats(out):
    """Totals over the fuzzers' own counters."""
    t = dict(execs_done=0, corpus_count=0, saved_crashes=0, saved_hangs=0, run_time=0, fuzzers=0)
    for f in glob.glob(f"{out}/afl/*/fuzzer_stats"):
        kv = dict(l.split(":", 1) for l in open(f) if ":" in l)
        kv = {k.strip(): v.strip() for k, v in kv.items()}
        t["fuzzers"] += 1
        for k in ("execs_done", "corpus_count", "saved_crashes", "saved_hangs"):
            t[k] += int(kv.get(k, 0))
        t["run_time"] = max(t["run_time"], int(kv.get("run_time", 0)))
    return t


def main(prog, sorter, out):
    prog = os.path.abspath(prog)
    files = {kind: [f for f in glob.glob(f"{out}/afl/*/{kind}/*") if os.path.isfile(f) and not f.endswith("README.txt")]
             for kind in ("queue", "crashes", "hangs")}
    files["seeds"] = sorted(glob.glob(f"{out}/seeds/*"))
    inputs, report = {}, harness.Report()
    for f in sum(files.values(), []):
        if not report.wanted(f):  # CASE=text replays only the files whose path holds it
            continue
        data = open(f, "rb").read()
        inputs.setdefault(hashlib.sha1(data).hexdigest()[:12], (f, data))
    os.makedirs(f"{out}/findings", exist_ok=True)
    fams = {h: f for h, (_, data) in inputs.items() if (f := small(data))}
    order = dict(zip(fams, oracle.orders(sorter, [[[x + 1 for x in s] for s in f[2]] for f in fams.values()])))
    broke = {}
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        runs = {h: pool.submit(replay, prog, data, order.get(h)) for h, (_, data) in inputs.items()}
        for h, fut in sorted(runs.items()):
            fault, status, o, e = fut.result()
            if not fault:
                continue
            kind, why = fault
            broke[h] = fault
            path, data = inputs[h]
            open(f"{out}/findings/{kind}-{h}", "wb").write(data)
            with open(f"{out}/findings/{kind}-{h}.txt", "w") as rep:
                rep.write(f"from: {path}\nwrong: {why}\nstdin: {data[:300]!r}\nstatus: {status}\nstdout: {o[:300]!r}\n")
                rep.write("stderr:\n" + e[:4000].decode(errors="replace"))
    t = stats(out)
    if t["fuzzers"]:
        secs = max(t["run_time"], 1)
        print(f"AFL: {t['fuzzers']} fuzzer(s), {secs} s, {t['execs_done']} execs ({t['execs_done'] / secs:.0f}/s), "
              f"corpus {t['corpus_count']}, crashes {t['saved_crashes']}, hangs {t['saved_hangs']}")
    print(f"replayed {len(inputs)} distinct inputs (seeds {len(files['seeds'])}, queue {len(files['queue'])}, "
          f"crashes {len(files['crashes'])}, hangs {len(files['hangs'])} files) through {prog}; "
          f"{len(fams)} valid families small enough for the brute force, up to {SMALL_SETS} sets and "
          f"{SMALL_ELEMENTS} elements")
    for h, (kind, why) in sorted(broke.items(), key=lambda x: x[1]):
        report.check(inputs[h][0], False, f"  {kind}: {why.splitlines()[0]}\n  stdin {inputs[h][1][:80]!r}\n"
                                          f"  kept as {out}/findings/{kind}-{h}, what it gave beside it (.txt)")
    for h in inputs.keys() - broke.keys():
        report.check(inputs[h][0], True, quiet=True)
    print(f"contract breaks: {len(broke)}" + (f", kept in {out}/findings/" if broke else ""))
    report.finish()


if __name__ == "__main__":
    harness.main(main, "PROGRAM SORTER OUTDIR", (3, 3))
