#!/usr/bin/env python3
"""tools/sql/: the crossing and the forest of a named family, on SQLite, DuckDB and PostgreSQL.

Usage: sql.py PROGRAM    (the laminar that tools/laminar-named runs)
The shipped examples and random named families (SQL_SEED, SQL_COUNT) go, as --pairs files,
into every engine that tests/lib/engines.py finds, loaded by the shipped commands; both queries
run, and each engine is held to laminar-named and to a brute force here: the same verdict;
on a crossing, a row whose two sets cross with witnesses of their kinds, each the first of
its kind, and the same row from every engine; on every family, each set's node and parent as
forest.sql defines them, which on a laminar family is the forest rule, checked from its own
words. The brute force reads the files with named_sets, laminar-named's reader, so every load
is held to it. Then the readers' past faults on every engine and laminar-named (a CR ending
the file, a U+FEFF starting a name or the file), the loads' errors, a failed load keeping the
table, and tools/README.md's SQLite and PostgreSQL blocks run as they stand. An engine missing
here is a skip, never a pass. CASE=text runs only the checks whose name holds it; the report is
tests/lib/harness.py's.
"""
import concurrent.futures
import contextlib
import csv
import glob
import gzip
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile

from lib import brute, engines, harness, watch
from laminar_tools import named_sets  # tools/ is on the path from lib/__init__.py
from lib.families import named_pairs, pairs_example

ROOT = harness.ROOT
EXAMPLES = os.path.join(ROOT, "examples", "named-sets")
QUERIES = [os.path.join(ROOT, "tools", "sql", q) for q in ("crossing.sql", "forest.sql")]
REPORT = harness.Report()
LIMIT = 300  # seconds for one run of laminar-dask, on a busy machine

class Brute:
    """A family from its pairs, read by named_sets as every load is, and lib/brute's rules on it."""

    def __init__(self, data, rows=None):
        self.pos, self.sets, self.first = {}, {}, {}
        for pos, name, e in rows if rows is not None else engines.pairs_rows(data):
            self.pos.setdefault(name, pos)
            self.sets.setdefault(name, set())
            if e is not None:
                self.sets[name].add(e)
                self.first.setdefault(e, pos)
        self.names = sorted(self.pos, key=self.pos.get)

    def cross(self, a, b):
        return brute.crosses(self.sets[a], self.sets[b])

    def crossing(self):
        return brute.crossing(list(self.sets.values()))

    def witnesses(self, a, b):
        return brute.witnesses(self.sets[a], self.sets[b], self.first)

    def rows(self, rule):
        S = [self.sets[n] for n in self.names]
        node, parent = rule(S)
        return brute.rows(self.names, S, node, parent)

    def meaning(self):
        return self.rows(brute.forest_words)

    def forest(self):
        return self.rows(brute.forest)


def plain(row):
    return tuple(None if v is None else str(v) for v in row)


def check_engine(name, cases, got):
    """The checks of one engine: got is, per case, [crossing rows, forest rows]."""
    bad = {"verdict": [], "row": [], "forest": []}
    for (label, data, family, yes, _), (cross, forest) in zip(cases, got):
        say = f"{label}: {data[:300]!r}"
        if (len(cross) == 1) != yes or len(cross) > 1:
            bad["verdict"].append(f"{say}\n    laminar-named {'YES' if yes else 'NO'}, rows {cross}")
        elif cross:
            a, b, *three = plain(cross[0])
            if not (a in family.sets and b in family.sets and family.cross(a, b)
                    and len(family.sets[a]) <= len(family.sets[b]) and tuple(three) == family.witnesses(a, b)):
                bad["row"].append(f"{say}\n    row {cross[0]}, witnesses {family.witnesses(a, b) if a in family.sets and b in family.sets else None}")
        want = family.meaning()
        if [plain(r) for r in forest] != [plain(r) for r in want]:
            bad["forest"].append(f"{say}\n    got  {forest}\n    want {want}")
    for what, title in (("verdict", "the verdict as laminar-named's"),
                        ("row", "the crossing row: its sets cross, b not smaller, each witness the first of its kind"),
                        ("forest", "every set's node and parent as forest.sql defines them")):
        REPORT.check(f"{name}: {title}", not bad[what],
                     f"  {len(bad[what])} of {len(cases)} wrong; the first:\n  " + "\n  ".join(bad[what][:2]))


def main(prog):
    seed, count = int(os.environ.get("SQL_SEED", "1")), int(os.environ.get("SQL_COUNT", "300"))
    rng = random.Random(seed)
    scratch = tempfile.mkdtemp(prefix="sql-test-")
    try:
        drawn = [(f"{f}", pairs_example(os.path.join(EXAMPLES, f))) for f in sorted(os.listdir(EXAMPLES))]
        drawn += [(f"SQL_SEED={seed}, family {k}", named_pairs(rng)) for k in range(count)]
        cases = []
        for k, (label, data) in enumerate(drawn):
            path = os.path.join(scratch, f"{k}.pairs")
            with open(path, "wb") as f:
                f.write(data)
            cases.append([label, data, Brute(data), None, path])
        with concurrent.futures.ThreadPoolExecutor(min(8, len(os.sched_getaffinity(0)))) as pool:
            said = list(pool.map(lambda c: engines.named(prog, c[4], c[2].names), cases))
        wrong = [c[0] for c, (yes, _) in zip(cases, said) if yes != c[2].crossing()]
        REPORT.check(f"laminar-named's verdict as the brute force's, on {len(cases)} families", not wrong,
                     f"  on {wrong[:5]}")
        for c, (yes, _) in zip(cases, said):
            c[3] = yes
        laminar = [(c, out) for c, (yes, out) in zip(cases, said) if not yes]
        REPORT.check(f"the forest rule in its own words as forest.sql's words, on {len(laminar)} laminar families",
                     all(c[2].forest() == c[2].meaning() for c, _ in laminar))
        wrong = [f"{c[0]}: {c[1]!r}\n  got  {got}\n  want {c[2].forest()}" for c, got in laminar if got != c[2].forest()]
        REPORT.check(f"laminar-named --json's forest as the brute force's, on {len(laminar)} laminar families",
                     not wrong, "\n".join(wrong[:2]))
        rows, jobs = {}, min(8, len(os.sched_getaffinity(0)))
        pg = engines.Postgres()
        for engine in (engines.SQLite(), engines.SQLiteProgram(), engines.DuckDB(), pg):
            why = engine.missing()
            if why:
                REPORT.skip(f"{engine.name}: both queries on {len(cases)} families", why)
                continue
            if engine is pg:
                with pg:
                    got = pg.run([c[4] for c in cases], QUERIES, jobs)
                    faults(pg, scratch)
                    kept(pg, scratch)
            else:
                got = engine.run([c[4] for c in cases], QUERIES, jobs)
                faults(engine, scratch)
                kept(engine, scratch)
            check_engine(engine.name, cases, got)
            rows[engine.name] = [[plain(r) for r in cross] for cross, _ in got]
        if len(rows) > 1:
            first, *others = rows
            differ = [f"{cases[k][0]}: {first} {rows[first][k]}, {o} {rows[o][k]}"
                      for o in others for k in range(len(cases)) if rows[o][k] != rows[first][k]]
            REPORT.check(f"the same crossing row from all {len(rows)} engines", not differ, "\n  ".join(differ[:3]))
        csv_forms(prog, scratch, cases, rows, rng)
        dask_csv(scratch, [c for c in cases[:8]], rng)
        named_faults(prog, scratch)
        loads(scratch)
        recipes()
        shared_steps()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    REPORT.finish()


# What CSV must quote, added to names and elements: a comma, a quote, a line feed, a CRLF.
AWKWARD = ["", "", ",", '"', '""', "\n", "\r\n", ', "x"\n']


def awkward(rows, rng):
    """The rows with each name and each element given an awkward tail, one a value, no two
    values made equal: (rows, the map of names, the map of elements)."""
    maps = ({}, {})

    def new(m, v):
        if v not in m:
            used = set(m.values())
            for tail in rng.sample(AWKWARD, len(AWKWARD)) + [f"\n{len(m)}"]:
                if v + tail not in used:
                    m[v] = v + tail
                    break
        return m[v]
    out = [(pos, new(maps[0], n), None if e is None else new(maps[1], e)) for pos, n, e in rows]
    return out, maps[0], maps[1]


def writers(scratch, drawn, rng):
    """Each family as CSV written by Python's csv (every quoting, now and then a BOM), DuckDB's
    COPY and sqlite3's .mode csv, and as Parquet by DuckDB's COPY, from a JSON file of its rows:
    [(writer, path)] a family, each writer that is missing here left out, and why."""
    files, copies, script = [[] for _ in drawn], [], [".headers on", ".mode csv"]
    for k, rows in enumerate(drawn):
        js = scratch_file(scratch, f"{k}.json", json.dumps([dict(pos=p, name=n, element=e) for p, n, e in rows]).encode())
        path = os.path.join(scratch, f"{k}.py.csv")
        with open(path, "w", encoding="utf-8-sig" if rng.random() < 0.2 else "utf-8", newline="") as f:
            w = csv.writer(f, quoting=rng.choice((csv.QUOTE_MINIMAL, csv.QUOTE_ALL)))
            w.writerow(["name", "element"])
            w.writerows((n, e or "") for _, n, e in rows)
        files[k].append(("Python's csv", path))
        table = (f"(SELECT name, element FROM read_json('{js}', format='array', columns={{pos: 'BIGINT', name: 'VARCHAR', "
                 f"element: 'VARCHAR'}}) ORDER BY pos)")
        copies.append(f"COPY {table} TO '{scratch}/{k}.duck.csv' (FORMAT csv, HEADER);\n"
                      f"COPY {table} TO '{scratch}/{k}.parquet' (FORMAT parquet);\n")
        script += [f".output {scratch}/{k}.sqlite.csv",
                   f"SELECT value->>'name' AS name, coalesce(value->>'element', '') AS element "
                   f"FROM json_each(readfile('{js}')) ORDER BY value->>'pos';"]
    why = {}
    if not (why.setdefault("DuckDB's COPY", engines.DuckDB().missing())):
        queries = [scratch_file(scratch, f"copy{k}.sql", q.encode()) for k, q in enumerate(copies)]
        engines.checked(["node", engines.RUN_SQL, "--json", ":memory:", *queries])
        for k in range(len(drawn)):
            files[k] += [("DuckDB's COPY", os.path.join(scratch, f"{k}.duck.csv")),
                         ("DuckDB's COPY (FORMAT parquet)", os.path.join(scratch, f"{k}.parquet"))]
    if not (why.setdefault("sqlite3's .mode csv", engines.SQLiteProgram().missing())):
        engines.checked(["sqlite3", "-bail", ":memory:"], input=("\n".join(script) + "\n").encode())
        for k in range(len(drawn)):
            files[k].append(("sqlite3's .mode csv", os.path.join(scratch, f"{k}.sqlite.csv")))
    return files, {w: r for w, r in why.items() if r}


def csv_forms(prog, scratch, cases, tab_rows, rng):
    """Families of the table with awkward names and elements, as CSV from three writers and as
    Parquet: every front-end's answer is held to the brute force as on the tab form, and its
    crossing row to the row that engine gave on the tab form, names and elements mapped."""
    count = int(os.environ.get("SQL_CSV_COUNT", "60"))
    picked = list(range(len(cases)))[:count]
    drawn = [awkward(engines.pairs_rows(cases[k][1]), rng) for k in picked]
    files, why = writers(scratch, [rows for rows, _, _ in drawn], rng)
    for w, r in why.items():
        REPORT.skip(f"CSV written by {w}", r)
    by = {}  # writer -> [case, ...] as check_engine takes them
    for k, (rows, names, elements) in zip(picked, drawn):
        family = Brute(None, rows)
        for w, path in files[picked.index(k)]:
            by.setdefault(w, []).append([f"{cases[k][0]}, written by {w}", cases[k][1], family, None, path, k, names, elements])
    pg, stack = engines.Postgres(("--csv",)), contextlib.ExitStack()
    with stack:
        for w, got in by.items():
            csv_writer(prog, w, got, pg, stack, tab_rows)


def csv_writer(prog, w, got, pg, stack, tab_rows):
    """csv_forms' checks on the files of one writer; the cluster started once, on its first use."""
    parquet = w.endswith("(FORMAT parquet)")
    if not parquet:
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            said = list(pool.map(lambda c: engines.named(prog, c[4], c[2].names, ("--csv",)), got))
        wrong = [c[0] for c, (yes, forest) in zip(got, said) if yes != c[2].crossing()
                 or (not yes and forest != c[2].forest())]
        REPORT.check(f"laminar-named --csv on {len(got)} families written by {w}: the brute force's verdict and forest",
                     not wrong, f"  on {wrong[:3]}")
    for c in got:
        c[3] = c[2].crossing()
    engines_here = [engines.DuckDB(("--parquet",))] if parquet else [
        engines.SQLite(("--csv",)), engines.SQLiteProgram(("--csv",)), engines.DuckDB(("--csv",)), pg]
    for engine in engines_here:
        label = f"{engine.name} on {len(got)} families written by {w}"
        if not REPORT.wanted(label):
            continue
        missing = engine.missing()
        if missing:
            REPORT.skip(label, missing)
            continue
        if engine is pg:
            if pg.server is None:
                stack.enter_context(pg)
            answers = pg.run([c[4] for c in got], QUERIES, 2)
        else:
            answers = engine.run([c[4] for c in got], QUERIES, 2)
        check_engine(label, [c[:5] for c in got], answers)
        tab = tab_rows.get(engine.title) or next(iter(tab_rows.values()), None)
        if tab is None:
            continue
        differ = []
        for c, (cross, _) in zip(got, answers):
            want = [tuple(None if v is None else (c[6] if i < 2 else c[7])[v] for i, v in enumerate(r)) for r in tab[c[5]]]
            if [plain(r) for r in cross] != want:
                differ.append(f"{c[0]}: {cross}, on the tab form {tab[c[5]]}")
        REPORT.check(f"{label}: the crossing row of the tab form", not differ, "\n  ".join(differ[:3]))


DASK = os.path.join(ROOT, "tools", "laminar-dask")


def dask_csv(scratch, cases, rng):
    """laminar-dask --csv on a local cluster of one worker, blocks of 64 bytes: on families of
    the table, awkward but with no line feed inside quotes, written by Python's csv, the answer
    is crossing.sql's row on SQLite in laminar-named's words; a line feed inside quotes is
    refused with its line, whether a block's cut falls inside the field or not."""
    name = "laminar-dask --csv, blocks of 64 bytes: crossing.sql's row on SQLite"
    r = subprocess.run(["/usr/bin/python3", "-c", "import dask, distributed, pandas"], capture_output=True)
    if r.returncode:
        REPORT.skip(name, "Debian's python3 lacks dask, distributed or pandas")
        return
    paths = []
    for k, c in enumerate(cases):
        rows, _, _ = awkward(engines.pairs_rows(c[1]), random.Random(k))
        rows = [(p, n.replace("\n", ""), e and e.replace("\n", "")) for p, n, e in rows]
        path = os.path.join(scratch, f"dask{k}.csv")
        with open(path, "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows([("name", "element")] + [(n, e or "") for _, n, e in rows])
        paths.append(path)
    got = engines.SQLite(("--csv",)).run(paths, QUERIES[:1])
    wrong = []
    for path, (cross,) in zip(paths, got):
        r = harness.run([DASK, "--workers", "1", "--block-size", "64", "--csv", path], timeout=LIMIT)
        if cross:
            words = "".join(named_sets.yes_lines(*(v.encode() for v in cross[0]))).encode()
        else:
            words = b"NO"
        if r["status"] or not r["out"].startswith(words):
            wrong.append(f"{path}: status {r['status']}, {r['out'][:300]!r}, {r['err'][-300:]!r}; want {words!r}")
    REPORT.check(f"{name}, on {len(paths)} families", not wrong, "\n  ".join(wrong[:2]))
    split = "a,1\n" * 20 + '"b\nc",1\n' + "d,2\n" * 20
    for label, data in (("a block cut inside it", "n,e\n" + split), ("within one block", 'n,e\n"b\nc",1\n')):
        path = scratch_file(scratch, "lf.csv", data.encode())
        r = harness.run([DASK, "--workers", "1", "--block-size", "64", "--csv", path], timeout=LIMIT)
        line = data.split("\n").index('"b') + 1
        REPORT.check(f"laminar-dask --csv refuses a line feed inside quotes, {label}", r["status"] == 1 and not r["out"]
                     and r["err"].count(b"\n") == 1 and f"line {line} has a line feed inside quotes".encode() in r["err"],
                     f"  status {r['status']}, {r['out']!r}, {r['err']!r}")


def scratch_file(scratch, name, data):
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


# Faults the readers had, each as a family and its forest.sql rows: a CR ending the file with
# no line feed is dropped, as at the end of any line; a U+FEFF is part of the name it starts.
FAULTS = [("a CR ending the file is dropped", b"a\tx\nb\tx\r",
           [("a", 1, None, "a"), ("b", 1, None, "a")]),
          ("a U+FEFF starting a name stays in it", b"a\tx\n\xef\xbb\xbfa\ty\n",
           [("a", 1, None, "a"), ("\ufeffa", 1, None, "\ufeffa")]),
          ("a U+FEFF starting the file is the first name's", b"\xef\xbb\xbfa\tx\na\ty\n",
           [("\ufeffa", 1, None, "\ufeffa"), ("a", 1, None, "a")])]


def faults(engine, scratch):
    """Each fault's family through the engine's load and forest.sql: the rows as the reader's."""
    paths = [scratch_file(scratch, f"fault{k}.pairs", data) for k, (_, data, _) in enumerate(FAULTS)]
    got = engine.run(paths, QUERIES[1:])
    for (label, data, want), (rows,) in zip(FAULTS, got):
        REPORT.check(f"{engine.name}: {label}", [plain(r) for r in rows] == [plain(r) for r in want],
                     f"  {data!r}\n  got  {rows}\n  want {want}")


def named_faults(prog, scratch):
    """laminar-named reads the faults' families as the engines do."""
    for k, (label, data, want) in enumerate(FAULTS):
        path = scratch_file(scratch, f"fault{k}.pairs", data)
        _, got = engines.named(prog, path, [r[0] for r in want])
        REPORT.check(f"laminar-named: {label}", got == want, f"  {data!r}\n  got  {got!r}\n  want {want!r}")


def kept(engine, scratch):
    """A load that fails leaves the table it would replace; a load that works says what it loaded."""
    if isinstance(engine, engines.DuckDB) or type(engine) is engines.SQLiteProgram:  # not its load, or the same
        return
    good = scratch_file(scratch, "good.pairs", b"a\tx\na\ty\nb\t\n")
    bad = scratch_file(scratch, "bad.pairs", b"c\tx\n" * 5000 + b"d x\n")
    if isinstance(engine, engines.Postgres):
        def load(path):
            return engine.load(path)

        def count():
            return engine.query(scratch_file(scratch, "count.sql", b"SELECT count(*) FROM pairs"))[0][0]
    else:
        file = os.path.join(scratch, "kept.db")

        def load(path):
            return engine.load_file(file, path)

        def count():
            with contextlib.closing(sqlite3.connect(file)) as db:
                return db.execute("SELECT count(*) FROM pairs").fetchone()[0]
    said = load(good)
    try:
        load(bad)
        failed = None
    except engines.Failure as e:
        failed = str(e)
    REPORT.check(f"{engine.name}: the load says what it loaded; a load that fails keeps the table before it",
                 said == "loaded 3 rows of 2 sets as table pairs" and failed is not None
                 and "line 5001 has no tab" in failed and str(count()) == "3",
                 f"  said {said!r}, then {failed!r}, and the table holds {count()} rows")


def shared_steps():
    """Each query stands alone, as a user runs one file, so crossing.sql and forest.sql each
    hold the steps that rank the sets: the same text in both, from WITH to the end of ranked."""
    head = {}
    for q in QUERIES:
        with open(q) as f:
            text = f.read()
        start = text.find("\nWITH\n")
        end = text.find("\n),\n", text.find("\nranked AS ("))
        head[q] = text[start:end] if 0 <= start < end else None
    crossing, forest = head.values()
    REPORT.check("crossing.sql and forest.sql open with the same steps, WITH to ranked",
                 crossing is not None and crossing == forest, harness.diff(crossing or "", forest or ""))


def recipes():
    """tools/README.md's SQLite and PostgreSQL blocks, run as they stand on a pairs.txt of their
    folder, with a copy of what they use of tools/ beside it: each loads, says so, and prints the crossing row the engines
    give. PostgreSQL's as nobody when run as root, as the README says; a cluster it left behind
    is stopped. doc/laminar-load.1's examples are the same blocks."""
    with open(os.path.join(ROOT, "tools", "README.md")) as f:
        readme = f.read()
    with open(os.path.join(ROOT, "doc", "laminar-load.1")) as f:  # its examples, as roff, in that order
        roff = f.read().partition(".SH EXAMPLES")[2]
    page = [b.partition(".EE")[0].replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
            for b in roff.split(".EX\n")[1:]]
    data = b"a\tx\na\ty\nb\ty\nb\tz\n"
    for engine, head in ((engines.SQLiteProgram(), "**SQLite**"), (engines.Postgres(), "**PostgreSQL**")):
        start = readme.index("```sh\n", readme.index(head)) + 6
        block = readme[start:readme.index("```", start)]
        shown = page.pop(0) if page else ""
        REPORT.check(f"doc/laminar-load.1 shows {head.strip('*')}'s block as tools/README.md does",
                     shown == block.replace("tools/laminar-load", "laminar-load").replace("tools/sql/", "@LAMINAR_SHARE@/sql/"),
                     harness.diff(block, shown))
        name = f"tools/README.md's {head.strip('*')} block, as it stands"
        if not REPORT.wanted(name):
            continue
        why = engine.missing()
        if why:
            REPORT.skip(name, why)
            continue
        folder = tempfile.mkdtemp(prefix="sql-recipe-")  # not in scratch, which only its owner may enter
        owner = engine.as_owner() if isinstance(engine, engines.Postgres) else []
        try:
            scratch_file(folder, "pairs.txt", data)
            # a copy, not a link: the checkout may sit where nobody cannot enter
            for part in ("laminar_tools", "sql"):
                shutil.copytree(os.path.join(ROOT, "tools", part), os.path.join(folder, "tools", part),
                                ignore=shutil.ignore_patterns("__pycache__"))
            shutil.copy2(engines.LOAD, os.path.join(folder, "tools"))
            if owner:
                os.chown(folder, 65534, 65534)
            got = harness.run(owner + ["bash", "-e", "-c", block], env=os.environ | {"TMPDIR": folder},
                              pre=lambda: os.chdir(folder), text=True)
        finally:
            for left in glob.glob(os.path.join(folder, "*", "data", "postmaster.pid")):
                subprocess.run(owner + [os.path.join(engines.PG_BIN, "pg_ctl"), "-D", os.path.dirname(left),
                                        "-m", "immediate", "stop"], capture_output=True)
            shutil.rmtree(folder, ignore_errors=True)
        lines = got["out"].splitlines()
        rows = [tuple(field.strip() for field in line.split("|")) for line in lines]  # psql's columns, sqlite3's
        REPORT.check(name, got["status"] == 0 and lines[:1] == ["loaded 4 rows of 2 sets as table pairs"]
                     and ("a", "b", "y", "x", "z") in rows and not got["err"],
                     f"  status {got['status']}\n" + harness.show("stdout", got["out"]) + harness.show("stderr", got["err"]))


def loads(scratch):
    """A load that cannot be done fails with one line, and gives no rows: each row the form's
    options, the input, DuckDB's words (None: not DuckDB's load) and laminar-load's."""
    gz = gzip.compress(b"a\tx\n" * 100)[:-9]
    bad = (("a line without a tab", [], b"a\tx\nb x\n", "line 2 has no tab", "line 2 has no tab"),
           ("an empty name", [], b"a\tx\n\tx\n", "line 2 has an empty name", "line 2 has an empty name"),
           ("bytes that are not UTF-8", [], b"a\t\xff\n", "valid UTF-8", "line 1 is not UTF-8 text"),
           ("a NUL byte", [], b"a\tx\nb\tx\0\n", None, "line 2 holds a NUL byte"),
           ("a gzip file cut short", [], gz, "is not a whole gzip file", "is not a whole gzip file"),
           ("a file that is not there", [], None, None, "cannot read /nonexistent: No such file or directory"),
           ("--csv: a column the header lacks", ["--csv", "--name", "folder"], b"n,e\na,x\n",
            "record 1: the header has no column 'folder'; its columns: 'n', 'e'",
            "line 1: the header has no column 'folder'; its columns: 'n', 'e'"),
           ("--csv: a record with fewer fields than the columns chosen", ["--csv", "--name", "x"], b"n,e,x\na,1,2\nb,1\n",
            "record 3: Expected Number of Columns: 3 Found: 2", "line 3 has 2 fields, and column 'x' is field 3"),
           ("--csv: a quote left open at the end of the file", ["--csv"], b'n,e\n"a\nb",1\nc,"x\n',
            "record 3 opens a quoted field that the file never closes", "line 4 opens a quoted field that the file never closes"),
           ("--csv: a NUL byte", ["--csv"], b'n,e\na,"x\0"\n', "record 2 holds a NUL byte", "line 2 holds a NUL byte"),
           ("--csv: an empty name", ["--csv"], b'n,e\na,x\n"",y\n', "record 3 has an empty name (column 'n')",
            "line 3 has an empty name (column 'n')"),
           ("--csv: text after a closing quote", ["--csv"], b'n,e\n"a"b,x\n', "record 2: ", "line 2 has text after a closing quote"),
           ("--csv: an empty file", ["--csv"], b"", "the file is empty, with no header row", "the file is empty, with no header row"),
           ("--csv: a gzip file cut short", ["--csv"], gzip.compress(b"n,e\n" + b"a,x\n" * 100)[:-9], "is not a whole gzip file", "is not a whole gzip file"))
    r = harness.run([engines.LOAD, os.path.join(scratch, "x.pairs")])
    REPORT.check("laminar-load without --sqlite or --psql: a usage error", r["status"] == 2 and not r["out"]
                 and r["err"] == b"laminar-load: --sqlite DATABASE or --psql is needed (see --help)\n",
                 f"  status {r['status']}, {r['out']!r}, {r['err']!r}")
    duck = engines.DuckDB().missing()
    new = os.path.join(scratch, "new", "x.db")
    os.makedirs(os.path.dirname(new), exist_ok=True)
    for label, form, data, words, load in bad + parquet_faults(scratch, duck):
        path = data if isinstance(data, str) else scratch_file(scratch, "bad.in", data) if data is not None else "/nonexistent"
        runs = [(f"laminar-load --sqlite: {label}", [engines.LOAD, "--sqlite", new, *form, path], load, None),
                (f"laminar-load --psql: {label}", [engines.LOAD, "--psql", *form, path], load, None)] * bool(load)
        if words:
            step = [form[0] if form else "--pairs", path, *form[1:]]
            runs.append((f"DuckDB's load: {label}", ["node", engines.RUN_SQL, ":memory:", *step, QUERIES[0]], words, duck))
        for name, argv, want, why in runs:
            if why:
                REPORT.skip(name, why)
                continue
            r = harness.run(argv)
            psql = "--psql" in argv
            REPORT.check(name, r["status"] == 1 and (psql or not r["out"]) and want.encode() in r["err"]
                         and r["err"].count(b"\n") == 1 and b"COMMIT" not in r["out"] and not os.listdir(os.path.dirname(new)),
                         f"  status {r['status']}, {r['out'][-200:]!r}, {r['err']!r}, left {os.listdir(os.path.dirname(new))}")
    notes(scratch, duck)
    runner_words(scratch, duck)
    full_disk(scratch)
    interrupted(scratch)


def parquet_faults(scratch, duck):
    """Parquet files that DuckDB's load refuses, made by DuckDB: rows as loads() takes them."""
    if duck:
        return ()
    made = {k: os.path.join(scratch, f"fault-{k}.parquet") for k in ("null", "double")}
    copy = scratch_file(scratch, "faults.sql", (
        f"COPY (SELECT * FROM (VALUES ('a', 1), (NULL, 2)) t(n, e)) TO '{made['null']}' (FORMAT parquet);\n"
        f"COPY (SELECT * FROM (VALUES ('a', 1.5)) t(n, e)) TO '{made['double']}' (FORMAT parquet);\n").encode())
    engines.checked(["node", engines.RUN_SQL, "--json", ":memory:", copy])
    return (("--parquet: a NULL name", ["--parquet"], made["null"], "row 2 has no name", None),
            ("--parquet: a column the file lacks", ["--parquet", "--element", "x"], made["null"],
             "the header has no column 'x'; its columns: 'n', 'e'", None),
            ("--parquet: a column neither string nor integer", ["--parquet"], made["double"],
             "column 'e' is DECIMAL(2,1); --parquet reads string and integer columns", None))


def notes(scratch, duck):
    """A BOM starting a --pairs file: a note naming line 1, the load as without it."""
    path = scratch_file(scratch, "bom.pairs", b"\xef\xbb\xbfa\tx\n")
    for name, argv, why in (("laminar-load", [engines.LOAD, "--psql", path], None),
                            ("DuckDB's load", ["node", engines.RUN_SQL, ":memory:", "--pairs", path], duck)):
        if why:
            REPORT.skip(f"{name}: a note on a BOM starting a --pairs file", why)
            continue
        r = harness.run(argv)
        REPORT.check(f"{name}: a note on a BOM starting a --pairs file", r["status"] == 0 and r["err"].count(b"\n") == 1
                     and b"note: line 1" in r["err"] and b"byte order mark" in r["err"],
                     f"  status {r['status']}, {r['err']!r}")


def runner_words(scratch, duck):
    """run-sql.mjs without --json: the loaded line, and crossing.sql's answer in the words
    named_sets gives laminar-named (a name that could be misread quoted), YES and NO."""
    for label, data, want in (
            ("YES", b"a b\tx\na b\ty\nc, d\ty\nc, d\tz\n",
             "loaded 4 rows of 2 sets as table pairs\n" + "".join(named_sets.yes_lines(b"a b", b"c, d", b"y", b"x", b"z"))),
            ("NO", b"a\tx\nb\tx\nb\ty\n", "loaded 3 rows of 2 sets as table pairs\n" + named_sets.no_head(2) + "\n")):
        name = f"DuckDB's runner: the loaded line and crossing.sql's answer in laminar-named's words, {label}"
        if duck:
            REPORT.skip(name, duck)
            continue
        r = harness.run(["node", engines.RUN_SQL, ":memory:", "--pairs", scratch_file(scratch, "w.pairs", data), QUERIES[0]])
        REPORT.check(name, r["status"] == 0 and r["out"].decode() == want and not r["err"],
                     f"  status {r['status']}\n" + harness.diff(want, r["out"].decode()) + harness.show("stderr", r["err"]))
    name = "DuckDB's CSV load: a record of 3 MB, past DuckDB's default line size"
    if not duck:
        path = scratch_file(scratch, "long.csv", b"n,e\na," + b"x" * 3000000 + b"\n")
        r = harness.run(["node", engines.RUN_SQL, ":memory:", "--csv", path])
        REPORT.check(name, r["status"] == 0 and r["out"] == b"loaded 1 row of 1 set as table pairs\n",
                     f"  status {r['status']}, {r['out']!r}, {r['err'][:300]!r}")


def interrupted(scratch):
    """SIGTERM or SIGINT while laminar-load reads its input (a pipe kept open, the tool seen
    waiting in read): the tool ends by the signal, the database as it was, readable read-only
    with no journal, and a database it would have made not there."""
    if why := watch.missing():
        REPORT.skip("laminar-load --sqlite stopped by a signal mid-load", why)
        return
    folder = os.path.join(scratch, "stopped")
    os.makedirs(folder, exist_ok=True)
    old = os.path.join(folder, "old.db")
    engines.SQLite.load_file(old, scratch_file(scratch, "two.pairs", b"a\tx\nb\ty\n"))
    for sig, db in ((signal.SIGTERM, os.path.join(folder, "new.db")), (signal.SIGINT, old)):
        name = f"laminar-load --sqlite stopped by {sig.name} mid-load, into {os.path.basename(db)}"
        r, w = os.pipe()
        p = subprocess.Popen([engines.LOAD, "--sqlite", db, "-"], stdin=r, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        os.close(r)
        try:
            os.write(w, b"c\tz\n" * 2000)
            watch.wait(p.pid, lambda: watch.blocked(p.pid, ["read"], 0))
            p.send_signal(sig)
            err = p.communicate(timeout=LIMIT)[1]
        finally:
            os.close(w)
            if p.poll() is None:
                p.kill()
                p.wait()
        try:
            with contextlib.closing(sqlite3.connect(f"file:{old}?mode=ro", uri=True)) as ro:
                rows = ro.execute("SELECT count(*) FROM pairs").fetchone()[0]
        except sqlite3.Error as e:
            rows = str(e)
        left = sorted(os.listdir(folder))
        REPORT.check(name, p.returncode == -sig and not err and rows == 2 and left == ["old.db"],
                     f"  status {p.returncode}, {err!r}, old.db holds {rows} rows, the folder {left}")


FULL = """import os, sqlite3, subprocess, sys
load, folder, small, big = sys.argv[1:]
if os.geteuid() == 0 and not os.environ.get("FSIZE"):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", folder], check=True)
else:  # no mount here: a file-size limit fills the database instead
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
db, other = os.path.join(folder, "u.db"), os.path.join(folder, "v.db")
first = subprocess.run([load, "--sqlite", db, small], capture_output=True)
second = subprocess.run([load, "--sqlite", db, big], capture_output=True)
third = subprocess.run([load, "--sqlite", other, big], capture_output=True)
ro = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
try:
    rows = ro.execute("SELECT count(*) FROM pairs").fetchone()[0]
except sqlite3.Error as e:
    rows = str(e)
print(first.returncode, second.returncode, third.returncode, rows, sorted(os.listdir(folder)))
print(second.stderr.decode().strip())
"""


def full_disk(scratch):
    """A load that fills the disk (a 2 MB tmpfs in a mount namespace of its own, which goes
    with its process, else a file-size limit of 1 MB) fails with one line and leaves the
    database it would replace readable read-only as it was, with no journal beside it; one it
    would have made is not there."""
    name = "laminar-load --sqlite on a full disk: the database as it was, readable read-only, and no journal"
    if not REPORT.wanted(name):
        return
    folder = os.path.join(scratch, "full")
    os.makedirs(folder, exist_ok=True)
    small = scratch_file(scratch, "small.pairs", b"".join(b"n%d\te%d-xxxxxxxxxxxxxxxxxxxxxx\n" % (i % 50, i) for i in range(15000)))
    big = scratch_file(scratch, "big.pairs", b"".join(b"n%d\te%d-xxxxxxxxxxxxxxxxxxxxxx\n" % (i % 50, i) for i in range(60000)))
    argv = [sys.executable, "-c", FULL, engines.LOAD, folder, small, big]
    ns = (["unshare", "--mount", "--propagation", "private"] if os.geteuid() == 0 else [])
    r = harness.run(ns + argv) if ns and shutil.which("unshare") else None
    if r is None or r["status"]:
        r = harness.run(argv, env=os.environ | {"FSIZE": "1"})
    said = r["out"].decode(errors="replace").splitlines()
    REPORT.check(name, r["status"] == 0 and said[:1] == ["0 1 1 15000 ['u.db']"]
                 and len(said) == 2 and said[1].startswith(f"laminar-load: cannot load into {folder}/u.db: "),
                 f"  status {r['status']}\n" + harness.show("stdout", r["out"]) + harness.show("stderr", r["err"]))


if __name__ == "__main__":
    harness.main(main, "PROGRAM", (1, 1))
