#!/usr/bin/env python3
"""What --csv costs beside the tab form: laminar-named --csv against --pairs, and DuckDB's CSV
load (run-sql.mjs --csv, DuckDB's reader) against its tab load, on the dyadic family of 2^D
leaves (default 17) written both ways, the same rows.

Usage: python3 bench/csv.py [ROUNDS [D]]   (ROUNDS default 5)
A round runs the four in an order turned by one each round, so that a drift in the machine's
speed reaches each alike. laminar-named's figures are whole runs with their peaks (wait4);
DuckDB's are the load step's own seconds (--times). Medians, with each round's ratio.
"""
import os
import re
import statistics
import sys
import tempfile

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))  # the one bootstrap: tests/README.md
from lib import engines, families  # noqa: E402
from timing import timed  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
NAMED = os.path.join(ROOT, "tools", "laminar-named")


def main(rounds=5, d=17):
    with tempfile.TemporaryDirectory(prefix="bench-csv-") as tmp:
        tab, csv = os.path.join(tmp, "dyadic.pairs"), os.path.join(tmp, "dyadic.csv")
        with open(tab, "w") as t, open(csv, "w") as c:
            c.write("name,element\n")
            for block in families.dyadic_pairs(d):
                t.write(block)
                c.write(block.replace("\t", ","))
        runs = {"named --pairs": ["--pairs", tab], "named --csv": ["--csv", csv],
                "DuckDB --pairs": ["--pairs", tab], "DuckDB --csv": ["--csv", csv]}
        got = {k: [] for k in runs}
        err = os.path.join(tmp, "err")
        for r in range(rounds):
            order = list(runs)[r % 4:] + list(runs)[:r % 4]
            for k in order:
                if k.startswith("named"):
                    t = timed([sys.executable, NAMED, *runs[k]])
                    got[k].append((t.wall, t.peak))
                else:
                    t = timed(["node", engines.RUN_SQL, "--times", ":memory:", *runs[k]], stderr=err)
                    with open(err) as f:
                        said = f.read()
                    got[k].append((float(re.search(r"^load .* ([0-9.]+) s$", said, re.M).group(1)), t.peak))
                if t.status:
                    raise SystemExit(f"csv.py: {k} ended with status {t.status}")
        lines = os.path.getsize(tab)
        print(f"dyadic 2^{d} leaves, {rounds} rounds; tab form {lines / 1e6:.1f} MB, CSV {os.path.getsize(csv) / 1e6:.1f} MB")
        for k, v in got.items():
            print(f"{k:15} {statistics.median(w for w, _ in v):7.2f} s  peak {max(p for _, p in v):6.0f} MB")
        for a, b in (("named --csv", "named --pairs"), ("DuckDB --csv", "DuckDB --pairs")):
            ratios = sorted(x[0] / y[0] for x, y in zip(got[a], got[b]))
            print(f"{a} over {b}: {statistics.median(ratios):.2f} (rounds {ratios[0]:.2f} to {ratios[-1]:.2f})")


if __name__ == "__main__":
    if len(sys.argv) > 3 or not all(a.isdigit() for a in sys.argv[1:]):
        sys.exit("usage: python3 bench/csv.py [ROUNDS [D]]")
    main(*map(int, sys.argv[1:]))
