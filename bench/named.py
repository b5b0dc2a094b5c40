#!/usr/bin/env python3
"""The cost of tools/laminar-named: its own work beside laminar's, and its memory peak.

Usage: python3 bench/named.py [ROUNDS]    (default 7; LAMINAR picks the laminar, default
       build/laminar; BEFORE=an earlier version of the tool, to run beside it)
Time: the dyadic family of 2^17 leaves as named sets in --pairs form (every dyadic interval
of 0..2^17-1, one line iSTART_WIDTH<TAB>eX for each of its elements: 2,359,296 lines). Laminar runs alone on the numbered instance (trace
to /dev/null, and to a file as a tool that spools it does) before the first round and after
each; a round runs the tool, BEFORE, and Python splitting the file into words, on the same
files. A tool's own work is its whole run less laminar's: side by side, less the mean of
laminar's runs alone just before and just after its round (the machine's speed drifts); in
the run, less laminar's run inside it, timed by a wrapper that stands for laminar (the
steadier of the two). Shown are medians over the rounds, own/split and the whole run over
laminar alone. Memory: the peak resident size (wait4's, as /usr/bin/time shows it) on one line
of 3*10^6 elements. Temporary files go at the end.
Also: python3 bench/named.py formats [ROUNDS] (the answer's forms beside --tree) and
sql [ROUNDS [D]] (tools/sql/ beside the tool); their docstrings say what they time.
"""
import contextlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
SPLIT = 'import sys; sum(len(l.split()) for l in open(sys.argv[1], "rb"))'


def timed(argv, stdin=None, stderr=subprocess.DEVNULL, env=None):
    """(wall s, CPU s, peak MB) of one run."""
    with open(stdin or os.devnull, "rb") as i:
        t = time.perf_counter()
        p = subprocess.Popen(argv, stdin=i, stdout=subprocess.DEVNULL, stderr=stderr, env=env)
        _, status, use = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode:
        sys.exit(f"bench/named.py: {' '.join(argv)} ended with status {p.returncode}")
    return wall, use.ru_utime + use.ru_stime, use.ru_maxrss / 1024


def families(d):
    dyadic, numbered, big = (os.path.join(d, f) for f in ("dyadic.pairs", "dyadic.num", "big.txt"))
    with open(dyadic, "w") as f, open(numbered, "w") as g:
        g.write(f"{2 ** 18 - 1} {2 ** 17}\n")
        w = 1
        while w <= 2 ** 17:
            for s in range(0, 2 ** 17, w):
                f.write("".join(f"i{s}_{w}\te{x}\n" for x in range(s, s + w)))
                g.write(f"{w} " + " ".join(str(x + 1) for x in range(s, s + w)) + "\n")
            w *= 2
    with open(big, "w") as f:
        f.write("big: " + " ".join(f"e{i}" for i in range(3 * 10 ** 6)) + "\na: e1 e2\nb: e2 x\n")
    return dyadic, numbered, big


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    laminar = os.environ.get("LAMINAR") or os.path.join(HERE, "..", "build", "laminar")
    if not os.access(laminar, os.X_OK):
        sys.exit(f"bench/named.py: no laminar at {laminar}: build it, or set LAMINAR")
    before = os.environ.get("BEFORE")
    tools = [("tool", [sys.executable, TOOL])] + ([("before", [sys.executable, before])] if before else [])
    with tempfile.TemporaryDirectory() as d:
        dyadic, numbered, big = families(d)
        trace, log, wrapper = (os.path.join(d, f) for f in ("trace", "log", "laminar"))
        with open(wrapper, "w") as f:  # laminar, with its start and end in the log
            f.write(f'#!/bin/sh\ndate +%s.%N >> "{log}"\n"{os.path.abspath(laminar)}"\n'
                    f's=$?\ndate +%s.%N >> "{log}"\nexit $s\n')
        os.chmod(wrapper, 0o755)
        env = os.environ | {"LAMINAR": wrapper}
        runs = {k: [] for k in ["laminar", "laminar, trace to a file", "split"] + [t for t, _ in tools]}
        inside = {t: [] for t, _ in tools}
        load = os.getloadavg()[0]
        def alone():
            runs["laminar"].append(timed([laminar], numbered))
            if before:
                with open(trace, "wb") as e:
                    runs["laminar, trace to a file"].append(timed([laminar], numbered, stderr=e))

        alone()
        for _ in range(rounds):
            for name, argv in tools:
                open(log, "w").close()
                runs[name].append(timed(argv + ["--pairs", dyadic], env=env))
                with open(log) as f:
                    start, end = map(float, f.read().split()[:2])
                inside[name].append(end - start)
            runs["split"].append(timed([sys.executable, "-c", SPLIT, dyadic]))
            alone()  # before the next round, and after this one: a round's baseline is both
        peaks = {name: timed(argv + [big], env=env)[2] for name, argv in tools}
        load = max(load, os.getloadavg()[0])
    med = statistics.median
    print(f"dyadic 2^17 as named pairs, {rounds} rounds, load average up to {load:.2f}; medians")
    for name, (w, c) in ((k, (med(r[0] for r in v), med(r[1] for r in v))) for k, v in runs.items() if v):
        print(f"  {name:26} wall {w:6.2f} s  CPU {c:6.2f} s")
    for name, _ in tools:
        base = runs["laminar" if name == "tool" else "laminar, trace to a file"]
        base = [(a[0] + b[0]) / 2 for a, b in zip(base, base[1:])]  # the runs around the round's
        for how, own in (("side by side", [t[0] - b for t, b in zip(runs[name], base)]),
                         ("in the run", [t[0] - i for t, i in zip(runs[name], inside[name])])):
            ratio = [o / s[0] for o, s in zip(own, runs["split"])]
            print(f"  {name} own work, {how}: {med(own):.2f} s, {med(ratio):.1f} times the split "
                  f"(rounds {min(ratio):.1f} to {max(ratio):.1f})")
        print(f"  {name}: laminar inside it {med(inside[name]):.2f} s")
        alone = [(a[0] + b[0]) / 2 for a, b in zip(runs["laminar"], runs["laminar"][1:])]
        whole = [t[0] / a for t, a in zip(runs[name], alone)]
        print(f"  {name}: whole run over laminar alone {med(whole):.2f} (rounds {min(whole):.2f} to "
              f"{max(whole):.2f})")
    print("one line of 3*10^6 elements, peak resident size:")
    for name, mb in peaks.items():
        print(f"  {name:26} {mb:6.0f} MB")
    if before:
        print(f"  tool/before {peaks['tool'] / peaks['before']:.2f}")


# ---- the SQL queries of tools/sql/ beside laminar-named

def dyadic_pairs(path, d):
    """The dyadic family of 2^d leaves as --pairs lines, iSTART_WIDTH<TAB>eX."""
    with open(path, "w") as f:
        w = 1
        while w <= 2 ** d:
            for s in range(0, 2 ** d, w):
                f.write("".join(f"i{s}_{w}\te{x}\n" for x in range(s, s + w)))
            w *= 2


def stopwatch(f):
    t = time.perf_counter()
    f()
    return time.perf_counter() - t


def sql_main(args):
    """python3 bench/named.py sql [ROUNDS [D]]: on the dyadic family of 2^D leaves (default 17)
    in --pairs form, laminar-named's whole run and, in the same rounds, each engine's load and
    each query (ENGINES=duckdb,sqlite,postgresql picks them). DuckDB's times are its own
    (run-sql.mjs --times), its peak the node process's; PostgreSQL's are psql's whole runs
    on a throw-away cluster; SQLite's are the module's calls in this process."""
    sys.path.insert(0, os.path.join(HERE, "..", "tests"))  # for tests/lib/
    from lib import engines
    rounds = int(args[0]) if args else 3
    d = int(args[1]) if len(args) > 1 else 17
    chosen = os.environ.get("ENGINES", "duckdb,sqlite,postgresql").split(",")
    laminar = os.environ.get("LAMINAR") or os.path.join(HERE, "..", "build", "laminar")
    queries = [os.path.join(HERE, "..", "tools", "sql", q) for q in ("crossing.sql", "forest.sql")]
    times = {}

    def note(key, t):
        times.setdefault(key, []).append(t)

    with tempfile.TemporaryDirectory() as tmp, contextlib.ExitStack() as stack:
        path = os.path.join(tmp, "dyadic.pairs")
        dyadic_pairs(path, d)
        rows = sum(1 for _ in open(path, "rb"))
        for engine in [engines.DuckDB()] * ("duckdb" in chosen) + [engines.Postgres()] * ("postgresql" in chosen):
            if engine.missing():
                sys.exit(f"bench/named.py: {engine.name}: {engine.missing()}")
        pg = stack.enter_context(engines.Postgres()) if "postgresql" in chosen else None
        load = os.getloadavg()[0]
        for _ in range(rounds):
            if d <= 17:
                note("laminar-named --pairs, whole run",
                     timed([sys.executable, TOOL, "--pairs", path], env=os.environ | {"LAMINAR": laminar})[0])
            if "duckdb" in chosen:
                t = time.perf_counter()
                p = subprocess.Popen(["node", engines.RUN_SQL, "--times", ":memory:", "--pairs", path] + queries,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                err = p.stderr.read().decode()
                _, status, use = os.wait4(p.pid, 0)
                if status:
                    sys.exit(f"bench/named.py: DuckDB failed: {err.strip()}")
                steps = [float(line.split()[-2]) for line in err.splitlines()]
                note("DuckDB load", steps[0])
                note("DuckDB crossing.sql", steps[1])
                note("DuckDB forest.sql", steps[2])
                note("DuckDB load + crossing.sql", steps[0] + steps[1])
                note("DuckDB whole run (node)", time.perf_counter() - t)
                note("DuckDB peak (MB)", use.ru_maxrss / 1024)
            if "sqlite" in chosen:
                db = engines.sqlite3.connect(":memory:")
                note("SQLite load", stopwatch(lambda: engines.SQLite.load(db, path)))
                for q in queries:
                    text = engines.read(q).decode()
                    note(f"SQLite {os.path.basename(q)}", stopwatch(lambda: db.execute(text).fetchall()))
                db.close()
            if "postgresql" in chosen:
                note("PostgreSQL load", stopwatch(lambda: pg.load(path)))
                for q in queries:
                    note(f"PostgreSQL {os.path.basename(q)}", stopwatch(lambda: pg.query(q)))
        load = max(load, os.getloadavg()[0])
    med = statistics.median
    print(f"dyadic 2^{d} as --pairs ({rows} lines), {rounds} rounds, load average up to {load:.2f}; "
          f"medians (min to max)")
    for key, v in times.items():
        print(f"  {key:34} {med(v):8.2f}  ({min(v):.2f} to {max(v):.2f})")
    whole = times.get("laminar-named --pairs, whole run")
    if whole and "DuckDB load + crossing.sql" in times:
        print(f"  DuckDB load + crossing.sql over laminar-named's whole run: "
              f"{med(times['DuckDB load + crossing.sql']) / med(whole):.2f}")


# ---- the answer's forms beside --tree

def formats_main(args):
    """python3 bench/named.py formats [ROUNDS]: on the dyadic family of 2^17 leaves in --pairs
    form, the whole run of laminar-named with no form, --tree, --json and --newick, in the same
    rounds (the order turned by one each round), each form's over --tree's in its round, and
    each one's peak resident size (wait4's; this process stays small, so it is the tool's)."""
    rounds = int(args[0]) if args else 5
    laminar = os.environ.get("LAMINAR") or os.path.join(HERE, "..", "build", "laminar")
    env = os.environ | {"LAMINAR": laminar}
    forms = ["(none)", "--tree", "--json", "--newick"]
    runs = {f: [] for f in forms}
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "dyadic.pairs")
        dyadic_pairs(path, 17)
        load = os.getloadavg()[0]
        for r in range(rounds):
            for f in forms[r % len(forms):] + forms[:r % len(forms)]:
                runs[f].append(timed([sys.executable, TOOL, "--pairs", path] + [f] * (f != "(none)"), env=env))
        load = max(load, os.getloadavg()[0])
    med = statistics.median
    print(f"dyadic 2^17 as --pairs, {rounds} rounds, load average up to {load:.2f}; medians (min to max)")
    for f in forms:
        wall = [t[0] for t in runs[f]]
        ratio = [a[0] / b[0] for a, b in zip(runs[f], runs["--tree"])]
        print(f"  {f:8} whole run {med(wall):6.2f} s ({min(wall):.2f} to {max(wall):.2f})  over --tree "
              f"{med(ratio):.3f} ({min(ratio):.3f} to {max(ratio):.3f})  peak {max(t[2] for t in runs[f]):4.0f} MB")


if __name__ == "__main__":
    try:
        if sys.argv[1:2] == ["formats"]:
            formats_main(sys.argv[2:])
            sys.exit()
        if sys.argv[1:2] == ["sql"]:
            try:
                sql_main(sys.argv[2:])
            except Exception as e:  # an engine's one line (tests/lib/engines.py's Failure)
                if type(e).__name__ != "Failure":
                    raise
                sys.exit(f"bench/named.py: {e}")
            sys.exit()
        main()
    except KeyboardInterrupt:
        sys.exit("bench/named.py: interrupted")
    except OSError as e:
        sys.exit(f"bench/named.py: {e.strerror}: {e.filename}")
