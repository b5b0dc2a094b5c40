#!/usr/bin/env python3
"""The cost of tools/laminar-dask: local clusters of 1 to 8 workers beside DuckDB, on the dyadic
family and on the folders under /usr.

Usage: python3 bench/dask.py [ROUNDS]          (default 3; the dyadic family)
       python3 bench/dask.py usr [ROUNDS]      (the /usr family, every engine)
       python3 bench/dask.py cluster [ROUNDS]  (--scheduler on workers started here)
Dyadic: every dyadic interval of 2^D leaves (bench/lib/families.py's dyadic_pairs,
iSTART_WIDTH<TAB>eX), D in SIZES (default 19,20,21). A round runs, on each size,
laminar-dask on a local cluster of each count in WORKERS (default 1,2,4,8; the counts below 8
only at 2^20, unless ALL=1) and DuckDB's load plus crossing.sql (tools/duckdb/run-sql.mjs
--times, its own step times) at the sizes in DUCKDB (default 19,20), in an order that reverses
from round to round. Each laminar-dask run is a whole run, the cluster's start and stop
included; its workers' peak resident sizes (VmHWM, polled from /proc every 0.1 s) are set
beside their memory limit (Dask's default, the machine's memory shared out). Medians (min to
max) and the targets' ratios, round by round, with the most CPU time that the host took from
this machine during one run (steal time: on a quiet machine, near 0).
/usr: the recipe of tools/README.md (every folder as the set of the regular files below it,
so a folder with none below it is an empty set), about 1.1 M lines of long paths; laminar-named --pairs (whole run),
laminar-dask on 8 workers, DuckDB, SQLite and PostgreSQL (a throw-away cluster, as
tests/lib/engines.py starts it), each load and crossing.sql.
Cluster: dask-scheduler and WORKERS (default 8) dask-worker processes of MEMORY (default 1GB)
each, one thread, on 127.0.0.1, and laminar-dask --scheduler on the dyadic family of 2^SIZES
leaves (default 21); the processes are killed at the end.
BEFORE=PATH (another checkout's tools/laminar-dask) runs it beside this one in every round,
right after it, so that the two are timed in turn on the same machine.
Every answer is checked: NO on the dyadic family, the same verdict from every engine on /usr.
Temporary files go at the end.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOOL = os.path.join(ROOT, "tools", "laminar-dask")
NAMED = os.path.join(ROOT, "tools", "laminar-named")
RUN_SQL = os.path.join(ROOT, "tools", "duckdb", "run-sql.mjs")
CROSSING = os.path.join(ROOT, "tools", "sql", "crossing.sql")
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))  # the one bootstrap: tests/README.md
from lib import engines, families  # noqa: E402
from lib.watch import descendants  # noqa: E402

USR = r"""{ find /usr -type d -printf '%p\t\n'
  find /usr -type f |
    awk '{ d = $0; while (sub("/[^/]*$", "", d) && d != "") print d "\t" $0 }'
} > "$1" 2>/dev/null"""


def fail(what):
    sys.exit(f"bench/dask.py: {what}")


def dyadic(path, d):
    with open(path, "w") as f:
        f.writelines(families.dyadic_pairs(d))


def peaks(pid, stop, found):
    """Polls the VmHWM of the Dask workers below pid (spawned processes) until stop is set."""
    while not stop.wait(0.1):
        for c in descendants(pid):
            try:
                with open(f"/proc/{c}/cmdline", "rb") as f:
                    if b"spawn_main" not in f.read():
                        continue
                with open(f"/proc/{c}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            found[c] = max(found.get(c, 0), int(line.split()[1]) / 1024)
            except OSError:
                pass


def tools():
    """(label, tool) of each laminar-dask to time: this one, and BEFORE's."""
    before = os.environ.get("BEFORE")
    return [("", TOOL)] + ([(" (before)", before)] if before else [])


def dask_run(path, workers, want=None, tool=TOOL, cluster=None):
    """(wall s, the workers' peaks in MB, the answer) of one whole run on a local cluster,
    or on the scheduler at address cluster."""
    found, stop = {}, threading.Event()
    t = time.perf_counter()
    where = ["--scheduler", cluster] if cluster else ["--workers", str(workers)]
    p = subprocess.Popen([tool] + where + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    watch = threading.Thread(target=peaks, args=(p.pid, stop, found), daemon=True)
    watch.start()
    out, err = p.communicate()
    wall = time.perf_counter() - t
    stop.set()
    watch.join()
    if p.returncode or (want and not out.startswith(want)):
        if cluster:  # a failure on the cluster is a figure too
            return wall, [], (out + err).decode(errors="replace").strip()[:200]
        fail(f"laminar-dask on {workers} workers ended with {p.returncode}: {(out + err).decode(errors='replace')[:300]}")
    return wall, sorted(found.values()), out


def duckdb(path):
    """DuckDB's own (load, crossing.sql) seconds and its answer's rows."""
    r = subprocess.run(["node", RUN_SQL, "--times", ":memory:", "--pairs", path, CROSSING], capture_output=True)
    if r.returncode:
        fail(f"DuckDB failed: {r.stderr.decode(errors='replace').strip()}")
    steps = [float(line.split()[-2]) for line in r.stderr.decode().splitlines()]
    return steps[0], steps[1], r.stdout


def stolen():
    """The CPU time the host has taken from this machine's cores so far, in seconds (a
    virtual machine's steal time, /proc/stat's eighth field): a run that meets much of it
    did not have a quiet machine."""
    with open("/proc/stat") as f:
        return int(f.readline().split()[8]) / os.sysconf("SC_CLK_TCK")


def memory():
    with open("/proc/meminfo") as f:
        return int(f.readline().split()[1]) / 1024


def show(times, load, steal, per="run"):
    med = statistics.median
    print(f"load average up to {load:.2f}, CPU time stolen by the host up to {steal:.2f} s a {per}; medians (min to max)")
    for key, v in times.items():
        print(f"  {key:44} {med(v):9.2f}  ({min(v):.2f} to {max(v):.2f})")


def dyadic_main(rounds):
    sizes = [int(x) for x in os.environ.get("SIZES", "19,20,21").split(",")]
    counts = [int(x) for x in os.environ.get("WORKERS", "1,2,4,8").split(",")]
    ducks = [int(x) for x in os.environ.get("DUCKDB", "19,20").split(",") if x]
    every = os.environ.get("ALL") == "1"
    times, top, limit, steal = {}, {}, {}, 0.0
    with tempfile.TemporaryDirectory() as tmp:
        paths = {}
        for d in sizes:
            paths[d] = os.path.join(tmp, f"dyadic{d}.pairs")
            dyadic(paths[d], d)
        runs = [(d, w) for d in sizes for w in counts if w == max(counts) or d == 20 or every]
        runs += [(d, "duckdb") for d in ducks if d in paths]
        load = os.getloadavg()[0]
        for r in range(rounds):
            for d, w in runs if r % 2 == 0 else reversed(runs):
                if w == "duckdb":
                    a, b, _ = duckdb(paths[d])
                    times.setdefault(f"2^{d} DuckDB load + crossing.sql", []).append(a + b)
                    continue
                for label, tool in tools():
                    before = stolen()
                    wall, peak, _ = dask_run(paths[d], w, b"NO:", tool)
                    steal = max(steal, stolen() - before)
                    times.setdefault(f"2^{d} laminar-dask, {w} workers{label}", []).append(wall)
                    top[(d, w)] = max(top.get((d, w), 0), max(peak, default=0))
                limit[w] = memory() / w
                load = max(load, os.getloadavg()[0])
    show(times, load, steal)
    for (d, w), mb in sorted(top.items()):
        print(f"  2^{d}, {w} workers: highest worker peak {mb:.0f} MB of a {limit[w]:.0f} MB limit")
    ratio = lambda a, b: [x / y for x, y in zip(times[a], times[b])]  # noqa: E731
    for a, b, what in (("2^20 laminar-dask, 1 workers", "2^20 laminar-dask, 8 workers", "1 worker over 8 at 2^20"),
                       ("2^21 laminar-dask, 8 workers", "2^19 laminar-dask, 8 workers", "2^21 over 2^19 on 8 workers"),
                       ("2^20 laminar-dask, 8 workers", "2^20 DuckDB load + crossing.sql",
                        "8 workers over DuckDB at 2^20")):
        if a in times and b in times:
            v = ratio(a, b)
            print(f"  {what:44} {statistics.median(v):9.2f}  ({min(v):.2f} to {max(v):.2f})")


class Cluster:
    """dask-scheduler and n dask-worker processes of mem each, in sessions of their own,
    killed on leaving: a fresh one for each run, as a worker keeps the functions it has
    loaded by their pickled bytes, whichever version of the tool sent them."""

    def __init__(self, tmp, n, mem):
        self.tmp, self.n, self.mem, self.procs = tempfile.mkdtemp(dir=tmp), n, mem, []

    def __enter__(self):
        file = os.path.join(self.tmp, "scheduler.json")
        start = dict(cwd=self.tmp, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     start_new_session=True)
        try:
            self.procs.append(subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", "0",
                                                "--no-dashboard", "--scheduler-file", file], **start))
            for w in range(self.n):
                self.procs.append(subprocess.Popen(["dask-worker", "--scheduler-file", file, "--nthreads", "1",
                                                    "--memory-limit", self.mem, "--host", "127.0.0.1", "--no-dashboard",
                                                    "--local-directory", os.path.join(self.tmp, f"w{w}")], **start))
            self.address = subprocess.run(["/usr/bin/python3", "-c", WAIT, file, str(self.n)], capture_output=True,
                                          text=True, check=True, cwd="/").stdout.strip()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_):
        for p in self.procs:
            try:
                os.killpg(p.pid, 9)
            except ProcessLookupError:
                pass
            p.wait()


def cluster_main(rounds):
    """--scheduler on workers started here; each failure's line is shown."""
    d = int(os.environ.get("SIZES", "21"))
    n, mem = int(os.environ.get("WORKERS", "8")), os.environ.get("MEMORY", "1GB")
    times, said = {}, {}
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, f"dyadic{d}.pairs")
        dyadic(path, d)
        load = os.getloadavg()[0]
        for _ in range(rounds):
            for label, tool in tools():
                with Cluster(tmp, n, mem) as cluster:
                    wall, _, out = dask_run(path, n, b"NO:", tool, cluster.address)
                key = f"2^{d}, --scheduler, {n} workers of {mem}{label}"
                if isinstance(out, str):
                    said.setdefault(key, []).append(f"{wall:.1f} s: {out}")
                else:
                    times.setdefault(key, []).append(wall)
                load = max(load, os.getloadavg()[0])
    show(times, load, 0.0)
    for key, lines in said.items():
        print(f"  {key}: {len(lines)} failed; {lines[0]}")


WAIT = """
import os, sys, time
from distributed import Client
while not os.path.exists(sys.argv[1]):
    time.sleep(0.1)
with Client(scheduler_file=sys.argv[1], timeout=120) as c:
    c.wait_for_workers(int(sys.argv[2]), timeout=240)
    print(c.scheduler.address)
"""


def usr_main(rounds):
    laminar = os.environ.get("LAMINAR") or os.path.join(ROOT, "build", "laminar")
    times, steal = {}, 0.0

    def note(key, t):
        times.setdefault(key, []).append(t)

    def stopwatch(f):
        t = time.perf_counter()
        got = f()
        return time.perf_counter() - t, got

    with tempfile.TemporaryDirectory() as tmp, engines.Postgres() as pg:
        path = os.path.join(tmp, "usr.pairs")
        subprocess.run(["bash", "-c", USR, "usr", path], check=True)
        lines = sum(1 for _ in open(path, "rb"))
        size = os.path.getsize(path)
        load = os.getloadavg()[0]
        for _ in range(rounds):
            before = stolen()
            verdicts = {}
            t, r = stopwatch(lambda: subprocess.run([sys.executable, NAMED, "--pairs", path], capture_output=True,
                                                    env=os.environ | {"LAMINAR": laminar}))
            note("laminar-named --pairs, whole run", t)
            verdicts["laminar-named"] = r.stdout[:3]
            wall, peak, out = dask_run(path, 8)
            note("laminar-dask, 8 workers, whole run", wall)
            verdicts["laminar-dask"] = out[:3]
            a, b, rows = duckdb(path)
            note("DuckDB load", a)
            note("DuckDB crossing.sql", b)
            note("DuckDB load + crossing.sql", a + b)
            verdicts["DuckDB"] = b"YES" if rows.strip() else b"NO:"
            db = engines.sqlite3.connect(":memory:")
            t, _ = stopwatch(lambda: engines.SQLite.load(db, path))
            note("SQLite load", t)
            t, rows = stopwatch(lambda: db.execute(engines.read(CROSSING).decode()).fetchall())
            note("SQLite crossing.sql", t)
            verdicts["SQLite"] = b"YES" if rows else b"NO:"
            db.close()
            t, _ = stopwatch(lambda: pg.load(path))
            note("PostgreSQL load", t)
            t, rows = stopwatch(lambda: pg.query(CROSSING))
            note("PostgreSQL crossing.sql", t)
            verdicts["PostgreSQL"] = b"YES" if rows else b"NO:"
            if len(set(verdicts.values())) != 1:
                fail(f"the engines disagree on /usr: {verdicts}")
            load = max(load, os.getloadavg()[0])
            steal = max(steal, stolen() - before)
    print(f"/usr as --pairs: {lines} lines, {size / 1e6:.0f} MB, {rounds} rounds, verdict "
          f"{verdicts['laminar-dask'].decode()}")
    show(times, load, steal, "round")


if __name__ == "__main__":
    try:
        args = sys.argv[1:]
        mode = args[:1] if args[:1] in (["usr"], ["cluster"]) else []
        if not all(a.isdigit() for a in args[len(mode):]) or len(args) > 1 + len(mode):
            fail("usage: python3 bench/dask.py [ROUNDS] | usr [ROUNDS] | cluster [ROUNDS]")
        if mode == ["usr"]:
            usr_main(int(args[1]) if len(args) > 1 else 3)
        elif mode == ["cluster"]:
            cluster_main(int(args[1]) if len(args) > 1 else 3)
        else:
            dyadic_main(int(args[0]) if args else 3)
    except KeyboardInterrupt:
        fail("interrupted")
    except OSError as e:
        fail(f"{e.strerror}: {e.filename}")
