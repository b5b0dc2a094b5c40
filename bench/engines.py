#!/usr/bin/env python3
"""The cost of tools/sql/'s queries on each engine, beside laminar-named's whole run.

Usage: python3 bench/engines.py [ROUNDS [D | usr]]    (default 3 rounds, D 17; ENGINES=duckdb,
       sqlite,postgresql picks the engines; LAMINAR the laminar the tool runs, by default its own)
On the dyadic family of 2^D leaves in --pairs form, or with usr the /usr family of bench/dask.py's
recipe, in the same rounds: laminar-named --pairs (D <= 17), and each engine's load and each
query; then laminar-named's whole run over DuckDB's load and crossing.sql, round by round. DuckDB's step times are its own
(run-sql.mjs --times), its peak the node process's; PostgreSQL's are psql's whole runs on a
throw-away cluster; SQLite's the module's calls in this process, its load laminar-load's.
Loads and clusters are tests/lib/engines.py's, as the tests run them. Figures: bench/README.md.
"""
import contextlib
import os
import statistics
import sys
import tempfile
import time

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))  # the one bootstrap: tests/README.md
from lib import engines, families  # noqa: E402
from named import module  # noqa: E402
from timing import timed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
QUERIES = [os.path.join(HERE, "..", "tools", "sql", q) for q in ("crossing.sql", "forest.sql")]


def stopwatch(f):
    t = time.perf_counter()
    f()
    return time.perf_counter() - t


def main(args):
    if len(args) > 2 or not all(a.isdigit() for a in args[:1]) or args[1:] and not (args[1].isdigit() or args[1] == "usr"):
        sys.exit("usage: python3 bench/engines.py [ROUNDS [D | usr]]")
    rounds = int(args[0]) if args else 3
    usr = args[1:] == ["usr"]
    d = int(args[1]) if len(args) > 1 and not usr else 17
    chosen = os.environ.get("ENGINES", "duckdb,sqlite,postgresql").split(",")
    env = os.environ if os.environ.get("LAMINAR") else {k: v for k, v in os.environ.items() if k != "LAMINAR"}
    times = {}

    def note(key, t):
        times.setdefault(key, []).append(t)

    with tempfile.TemporaryDirectory() as tmp, contextlib.ExitStack() as stack:
        path = os.path.join(tmp, "family.pairs")
        if usr:
            if timed(["bash", "-c", module("bench_dask", os.path.join(HERE, "dask.py")).USR, "usr", path]).status:
                sys.exit("bench/engines.py: the /usr recipe failed")
            with open(path, "rb") as f:
                rows = sum(1 for _ in f)
        else:
            with open(path, "w") as f:
                f.writelines(families.dyadic_pairs(d))
            rows = (d + 1) << d
        for engine in [engines.DuckDB()] * ("duckdb" in chosen) + [engines.Postgres()] * ("postgresql" in chosen):
            if engine.missing():
                sys.exit(f"bench/engines.py: {engine.name}: {engine.missing()}")
        pg = stack.enter_context(engines.Postgres()) if "postgresql" in chosen else None
        load = os.getloadavg()[0]
        for _ in range(rounds):
            if d <= 17:
                t = timed([sys.executable, TOOL, "--pairs", path], env=env)
                if t.status:
                    sys.exit(f"bench/engines.py: laminar-named ended with status {t.status}")
                note("laminar-named --pairs, whole run", t.wall)
            if "duckdb" in chosen:
                err = os.path.join(tmp, "duckdb.err")
                t = timed(["node", engines.RUN_SQL, "--times", ":memory:", "--pairs", path] + QUERIES, stderr=err)
                with open(err) as f:
                    said = f.read()
                if t.status:
                    sys.exit(f"bench/engines.py: DuckDB failed: {said.strip()}")
                steps = [float(line.split()[-2]) for line in said.splitlines()]
                note("DuckDB load", steps[0])
                note("DuckDB crossing.sql", steps[1])
                note("DuckDB forest.sql", steps[2])
                note("DuckDB load + crossing.sql", steps[0] + steps[1])
                note("DuckDB whole run (node)", t.wall)
                note("DuckDB peak (MB)", t.peak)
            if "sqlite" in chosen:
                db = engines.sqlite3.connect(":memory:")
                note("SQLite load", stopwatch(lambda: engines.SQLite.load(db, path)))
                for q in QUERIES:
                    text = engines.read(q).decode()
                    note(f"SQLite {os.path.basename(q)}", stopwatch(lambda: db.execute(text).fetchall()))
                db.close()
            if "postgresql" in chosen:
                note("PostgreSQL load", stopwatch(lambda: pg.load(path)))
                for q in QUERIES:
                    note(f"PostgreSQL {os.path.basename(q)}", stopwatch(lambda: pg.query(q)))
        load = max(load, os.getloadavg()[0])
    med = statistics.median
    family = "/usr" if usr else f"dyadic 2^{d}"
    print(f"{family} as --pairs ({rows} lines), {rounds} rounds, load average up to {load:.2f}; "
          f"medians (min to max)")
    for key, v in times.items():
        print(f"  {key:34} {med(v):8.2f}  ({min(v):.2f} to {max(v):.2f})")
    whole = times.get("laminar-named --pairs, whole run")
    if whole and "DuckDB load + crossing.sql" in times:
        v = [t / q for t, q in zip(whole, times["DuckDB load + crossing.sql"])]
        print(f"  laminar-named's whole run over DuckDB's load + crossing.sql, round by round: "
              f"{med(v):.2f}  ({min(v):.2f} to {max(v):.2f})")


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except engines.Failure as e:
        sys.exit(f"bench/engines.py: {e}")
    except KeyboardInterrupt:
        sys.exit("bench/engines.py: interrupted")
    except OSError as e:
        sys.exit(f"bench/engines.py: {e.strerror}: {e.filename}")
