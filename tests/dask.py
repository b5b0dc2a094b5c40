#!/usr/bin/env python3
"""tools/laminar-dask on a real Dask cluster, against crossing.sql and forest.sql on SQLite.

Usage: dask.py PROGRAM    (the laminar that tools/laminar-named runs, for its verdicts)
Starts dask-scheduler and three dask-worker processes (each with a nanny and a small memory
limit) on 127.0.0.1, on ports of their own found through a scheduler file, from a scratch
folder where the tool's modules cannot be imported, and stops and reaps them whatever
happens. On that cluster, in blocks of a few lines so that each family spans many
partitions and all three workers: the shipped examples and random named families from
tests/lib/families.py's named_pairs (DASK_SEED, DASK_COUNT), and one family cut into three files, one
gzipped. Each answer must be the words of crossing.sql's row on SQLite (or NO with the
number of sets), of the verdict laminar-named gives, and each forest forest.sql's rows; four
runs at a time, they leave one registration of the tool's code on the scheduler.
Then a worker is killed by SIGKILL once it holds part of a run's data (polled on the
scheduler), and while the first exchange runs (its nanny starting it again, or killed
first), and the answer must not change; a worker stopped by SIGSTOP makes the run stall,
which is submitted again (or ends with one line); the input changed while it is read; and the
ways a run ends: a FIFO, /dev/zero, a directory, the scheduler killed, workers of 280 MB, a missing file, a line
without a tab, a scheduler that does not answer, every worker lost (a cluster of one worker
without a nanny, killed), SIGTERM and SIGINT while a local cluster starts and once it has
(no process of it left, by process id and session, nor a folder), an interpreter without
Dask. CASE=text runs only the checks whose name holds it; the report is tests/lib/harness.py's.
"""
import concurrent.futures
import glob
import gzip
import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from lib import engines, families, harness, tmux
from lib.watch import Opens, descendants, gone, session, wait

ROOT = harness.ROOT
TOOL = os.path.join(ROOT, "tools", "laminar-dask")
EXAMPLES = os.path.join(ROOT, "examples", "named-sets")
QUERIES = [os.path.join(ROOT, "tools", "sql", q) for q in ("crossing.sql", "forest.sql")]
DEBIAN = "/usr/bin/python3"
SCHEDULER, WORKER = "/usr/bin/dask-scheduler", "/usr/bin/dask-worker"
from laminar_tools.named_sets import escape, no_head, yes_lines  # noqa: E402

REPORT = harness.Report()
BOM_NOTE = "line 1 starts with a byte order mark (U+FEFF), read as part of the first name; --csv drops it"
LIMIT = 300  # seconds for one run of the tool, on a busy machine


def missing():
    for tool in (SCHEDULER, WORKER):
        if not os.access(tool, os.X_OK):
            return f"no {tool} (Debian's python3-distributed; .ci/run installs it)"
    r = subprocess.run([DEBIAN, "-c", "import dask, distributed, pandas"], capture_output=True)
    return "Debian's python3 lacks dask, distributed or pandas" if r.returncode else None


def helper(code, *args, timeout=LIMIT):
    """A few lines of Python with distributed, in Debian's interpreter: their output."""
    # from /, where no dask.py (this script's own name) can shadow the package
    r = subprocess.run([DEBIAN, "-c", code, *args], capture_output=True, text=True, timeout=timeout, cwd="/")
    if r.returncode:
        raise engines.Failure(f"helper failed: {(r.stderr.strip().splitlines() or ['?'])[-1]}")
    return r.stdout


WAIT = """
import sys
from distributed import Client
with Client(scheduler_file=sys.argv[1], timeout=120) as c:
    c.wait_for_workers(int(sys.argv[2]), timeout=240)
    print(c.scheduler.address if hasattr(c.scheduler, "address") else c.scheduler_info()["address"])
"""

# What the runs have registered on the scheduler for workers to set up, by name.
PLUGINS = """
import sys
from distributed import Client
with Client(scheduler_file=sys.argv[1], timeout=120) as c:
    print(*sorted(c.run_on_scheduler(lambda dask_scheduler: list(dask_scheduler.worker_plugins))))
"""

# Whether the tool's run (pid sys.argv[2]) is over: gone, or a zombie not reaped yet. A
# helper that waits for a stage stops waiting then, as the stage's keys will never be seen.
ENDED = """
def ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True
"""

# Kills the first worker seen holding a key of the running graph's set partitions, which
# stay in memory until the answer; says whether the answer was still to come then, or
# "ended" if the run ended first.
KILL = ENDED + """
import os, signal, sys, time
from distributed import Client
with Client(scheduler_file=sys.argv[1], timeout=120) as c:
    while not ended(sys.argv[2]):
        held = [w for w, keys in c.has_what().items() if any("sets-" in str(k) for k in keys)]
        if held:
            pid = c.run(os.getpid, workers=held[:1])[held[0]]
            os.kill(pid, signal.SIGKILL)
            done = c.run_on_scheduler(lambda dask_scheduler: any(
                "answer-" in str(k) and t.state == "memory" for k, t in dask_scheduler.tasks.items()))
            print("late" if done else "mid-run", pid)
            break
        time.sleep(0.01)
    else:
        print("ended")
"""


# Waits until a worker holds a key of the running graph whose name holds sys.argv[3] and no
# key holding sys.argv[4] has been computed; then sends the worker (and with "nanny" its nanny
# first) the signal sys.argv[5]. Says whether the later stage was still to come, and the pid;
# "ended" if the run (pid sys.argv[2]) ended first.
STAGE = ENDED + """
import os, signal, sys, time
from distributed import Client
stage, later, sig, nanny = sys.argv[3], sys.argv[4], getattr(signal, sys.argv[5]), sys.argv[6:] == ["nanny"]
with Client(scheduler_file=sys.argv[1], timeout=120) as c:
    while not ended(sys.argv[2]):
        held = [w for w, keys in c.has_what().items() if any(stage in str(k) for k in keys)]
        if held:
            pid, parent = c.run(lambda: (os.getpid(), os.getppid()), workers=held[:1])[held[0]]
            if nanny:
                os.kill(parent, signal.SIGKILL)
            os.kill(pid, sig)
            done = c.run_on_scheduler(lambda dask_scheduler, later=later: any(
                later in str(k) and t.state == "memory" for k, t in dask_scheduler.tasks.items()))
            print("late" if done else "early", pid)
            break
        time.sleep(0.01)
    else:
        print("ended")
"""


class Cluster:
    """dask-scheduler and n dask-worker processes (with nannies unless told otherwise), each
    in a session of its own, killed with their children and reaped on leaving."""

    def __init__(self, scratch, name="cluster", n=3, nanny=True, memory="600MB"):
        self.dir = os.path.join(scratch, name)
        os.mkdir(self.dir)
        self.file = os.path.join(self.dir, "scheduler.json")
        self.procs, self.address, self.n, self.nanny, self.memory = [], None, n, nanny, memory

    def start(self, argv, log):
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
        with open(os.path.join(self.dir, log), "wb") as f:
            self.procs.append(subprocess.Popen(argv, cwd=self.dir, stdout=f, stderr=subprocess.STDOUT, env=env,
                                               stdin=subprocess.DEVNULL, start_new_session=True))

    def __enter__(self):
        try:
            self.start([SCHEDULER, "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                        "--scheduler-file", self.file], "scheduler.log")
            for w in range(self.n):
                self.worker()
            self.address = self.workers(self.n)
        except BaseException:
            self.__exit__()
            raise
        return self

    def worker(self):
        """One more worker, by a name of its own."""
        w = len(self.procs) - 1
        self.start([WORKER, "--scheduler-file", self.file, "--nthreads", "1", "--memory-limit", self.memory,
                    "--host", "127.0.0.1", "--no-dashboard", "--name", f"w{w}"] + ["--no-nanny"] * (not self.nanny)
                   + ["--local-directory", os.path.join(self.dir, f"w{w}")], f"w{w}.log")

    def workers(self, n):
        """Waits for the scheduler file, then for n workers; the scheduler's address."""
        while not os.path.exists(self.file):
            if self.procs[0].poll() is not None:
                raise engines.Failure(f"dask-scheduler ended with status {self.procs[0].returncode}")
            time.sleep(0.05)
        return helper(WAIT, self.file, str(n)).strip()

    def __exit__(self, *_):
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for p in self.procs:
            p.wait()


def dask_run(args, timeout=LIMIT):
    return harness.run([TOOL] + args, timeout=timeout)


def background(args, meanwhile):
    """A run of the tool in a session of its own, with meanwhile(its Popen) beside it: the
    run's dict and what meanwhile gave. The session is killed if the run outlives it."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([TOOL] + args, stdout=out, stderr=err, start_new_session=True)
        try:
            done = meanwhile(p)
            status = p.wait(LIMIT)
        finally:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        out.seek(0)
        err.seek(0)
        return dict(status=status, out=out.read(), err=err.read()), done


def words(cross, forest):
    """What laminar-dask must print for crossing.sql's rows and forest.sql's."""
    if cross:
        return "".join(yes_lines(*(v.encode() for v in cross[0]))).encode()
    return (no_head(len(forest)) + "\n").encode()


def tsv(forest):
    """forest.sql's rows as the files of --forest hold them."""
    shown = (lambda v: "" if v is None else escape(v.encode()))
    return "".join(f"{shown(n)}\t{s}\t{shown(p)}\t{shown(d)}\n" for n, s, p, d in forest).encode()


def read_forest(folder):
    parts = sorted(glob.glob(os.path.join(folder, "part-*.tsv")))
    return b"".join(open(p, "rb").read() for p in parts)


def agreement(prog, cluster, scratch, seed, count):
    rng = random.Random(seed)
    drawn = [(f, families.pairs_example(os.path.join(EXAMPLES, f))) for f in sorted(os.listdir(EXAMPLES))]
    drawn += [(f"DASK_SEED={seed}, family {k}", families.named_pairs(rng)) for k in range(count)]
    drawn.append(("a block whose one long element pads too far", b"A\tx\nA\ty\nB\tx\nB\tz\nD\tabcde\n"
                  + b"C\te1\n" * 4 + b"C\t" + b"w" * 300 + b"\n"))
    cases = []
    for k, (label, data) in enumerate(drawn):
        path = os.path.join(scratch, f"{k}.pairs")
        with open(path, "wb") as f:
            f.write(data)
        cases.append((label, data, path, os.path.join(scratch, f"{k}.forest")))
    sql = engines.SQLite().run([c[2] for c in cases], QUERIES)
    jobs = min(4, len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        verdicts = list(pool.map(lambda c: engines.named(prog, c[2], [])[0], cases))
        got = list(pool.map(lambda c: dask_run(["--scheduler", cluster.address, "--block-size", "24",
                                                "--partitions", "3", "--forest", c[3], c[2]]), cases))
    bad = {"answer": [], "verdict": [], "forest": []}
    for (label, data, path, folder), (cross, forest), yes, r in zip(cases, sql, verdicts, got):
        say = f"{label}: {data[:200]!r}"
        want = words(cross, forest)
        note = f"laminar-dask: note: {path}: {BOM_NOTE}\n".encode() if data.startswith(families.BOM.encode()) else b""
        if r != dict(status=0, out=want, err=note):
            bad["answer"].append(f"{say}\n" + harness.diff(want, r["out"]) + f"  status {r['status']}, stderr {r['err']!r}")
        if r["out"].startswith(b"YES") != yes:
            bad["verdict"].append(f"{say}\n  laminar-named {'YES' if yes else 'NO'}, laminar-dask {r['out'][:60]!r}")
        if read_forest(folder) != tsv(forest):
            bad["forest"].append(f"{say}\n" + harness.diff(tsv(forest), read_forest(folder)))
    n = len(cases)
    for what, title in (("answer", f"the answer in words is crossing.sql's row on SQLite, on {n} families"),
                        ("verdict", f"the verdict is laminar-named's, on {n} families"),
                        ("forest", f"--forest holds forest.sql's rows on SQLite, on {n} families")):
        REPORT.check(f"three workers: {title}", not bad[what],
                     f"  {len(bad[what])} of {n} wrong; the first:\n  " + "\n  ".join(bad[what][:2]))
    nuls = [  # a database's text cannot hold these; a value and itself with a NUL more are two
        (b"A\0\tx\0\nA\0\ty\nB\tx\0\nB\tz\0\0\n",
         b"YES: A\\x00 and B cross\n  in both:       x\\x00\n  only in A\\x00: y\n  only in B:     z\\x00\\x00\n"),
        (b"a\te\nb\te\0\nb\tf\nc\te\nc\tf\n", b"YES: b and c cross\n  in both:   f\n  only in b: e\\x00\n  only in c: e\n"),
        (b"y\tp\ny\tq\ny\0\tq\ny\0\tr\n",
         b"YES: y and y\\x00 cross\n  in both:       q\n  only in y:     p\n  only in y\\x00: r\n")]
    for k, (data, want) in enumerate(nuls):
        nul = os.path.join(scratch, f"nul{k}.pairs")
        with open(nul, "wb") as f:
            f.write(data)
        r = dask_run(["--scheduler", cluster.address, "--block-size", "24", "--partitions", "3", nul])
        REPORT.check(f"three workers: names and elements that end in NUL bytes keep them: {data!r}", r["out"] == want,
                     harness.diff(want, r["out"]))
    # Runs at once on one cluster: the code reaches the workers whole, and each run replaces
    # the last one's registration rather than adding one.
    REPORT.expect(f"three workers: {n + len(nuls)} runs, {jobs} at a time, leave one registration of the "
                  "tool's code on the scheduler", dict(plugins=helper(PLUGINS, cluster.file)),
                  dict(plugins="laminar-code\n"))
    return cases, sql


def pieces(cluster, scratch, cases, sql):
    """One family cut into three files, the middle one gzipped, reads as the whole; and a local
    cluster (the default) gives the same answers."""
    k = max(range(len(cases)), key=lambda i: len(cases[i][1]))
    label, data, path, _ = cases[k]
    lines = data.splitlines(keepends=True)
    cut = [b"".join(lines[:len(lines) // 3]), b"".join(lines[len(lines) // 3:2 * len(lines) // 3]),
           b"".join(lines[2 * len(lines) // 3:])]
    files = [os.path.join(scratch, f"cut{j}" + ".gz" * (j == 1)) for j in range(3)]
    for j, (f, part) in enumerate(zip(files, cut)):
        with (gzip.open(f, "wb") if j == 1 else open(f, "wb")) as out:
            out.write(part)
    want = words(*sql[k])
    REPORT.expect(f"three files, one gzipped, read as one ({label})",
                  dask_run(["--scheduler", cluster.address, "--block-size", "24", "--partitions", "3"] + files),
                  dict(status=0, out=want, err=b""))
    picked = [i for i in range(len(cases)) if sql[i][0]][:2] + [i for i in range(len(cases)) if not sql[i][0]][:1]
    for i in picked:
        REPORT.expect(f"a local cluster of two workers: {cases[i][0]}",
                      dask_run(["--workers", "2", "--memory-limit", "500MB", "--block-size", "24", cases[i][2]]),
                      dict(status=0, out=words(*sql[i]), err=b""))


def dyadic(path, d, drop):
    """The dyadic family of 2^d leaves, the root without element drop, as --pairs lines."""
    with open(path, "w") as f:
        f.writelines(families.dyadic_pairs(d, drop))


def killed(cluster, scratch):
    """SIGKILL one worker once it holds part of a run's data; the run's answer must not
    change. A run that ended before the kill proves nothing, so it is tried again, larger."""
    name = "a worker killed mid-run: the same answer"
    if not REPORT.wanted(name):
        return
    for d in (12, 14, 16):
        path, want = dyadic_case(scratch, d)
        got, said = background(["--scheduler", cluster.address, "--block-size", "64KiB", "--partitions", "6", path],
                               lambda p: helper(KILL, cluster.file, str(p.pid)).split())
        cluster.workers(3)  # its nanny starts it again
        if said[0] == "mid-run":
            REPORT.expect(name, got, dict(status=0, out=want, err=b""), note=f" (2^{d} leaves, worker {said[1]})")
            return
    REPORT.check(name, False, "  every run ended before a worker held its data")


DYADIC = {}  # d: (path, the words crossing.sql's row gives), each written and queried once


def dyadic_case(scratch, d):
    if d not in DYADIC:
        path = os.path.join(scratch, f"dyadic{d}.pairs")
        dyadic(path, d, 5)
        (cross, forest), = engines.SQLite().run([path], QUERIES)
        DYADIC[d] = path, words(cross, forest)
    return DYADIC[d]


def first_exchange(cluster, scratch):
    """A worker SIGKILLed while the first exchange runs (a block's rows held, no set partition
    made yet), its nanny starting it again, or killed first so that the cluster goes on with a
    worker fewer: the same answer. Where Dask's workers lose track of a dependency, the run
    stalls and is submitted again. A run past that stage when the kill came proves nothing, so
    it is tried again, larger."""
    for nanny in (False, True):
        name = f"a worker killed in the first exchange, {'its nanny first' if nanny else 'its nanny starting it again'}" \
               ": the same answer"
        if not REPORT.wanted(name):
            continue
        for d in (14, 16):
            path, want = dyadic_case(scratch, d)
            got, said = background(["--scheduler", cluster.address, "--timeout", "10", "--block-size", "16KiB",
                                    "--partitions", "6", path],
                                   lambda p: helper(STAGE, cluster.file, str(p.pid), "parse-", "sets-", "SIGKILL",
                                                    *["nanny"] * nanny).split())
            if nanny:
                cluster.worker()
            cluster.workers(3)
            if said[0] == "early":
                REPORT.expect(name, got, dict(status=0, out=want, err=b""), note=f" (2^{d} leaves)")
                break
        else:
            REPORT.check(name, False, "  every run was past its first exchange when the worker was killed")


STALLED = b"laminar-dask: the cluster stopped making progress: no task finished within 6 s, twice (see --timeout)\n"


def stopped(cluster, scratch):
    """A worker stopped by SIGSTOP once it holds a block's rows, which the others need: its
    scheduler keeps it for minutes, so the run stalls; it is submitted again on the workers
    that still report, and answers, or it ends with the one line, within twice --timeout and
    a margin. The worker is killed after, and its nanny starts it again."""
    name = "a worker stopped (SIGSTOP) holding what the others need: the answer or one line, no hang"
    if not REPORT.wanted(name):
        return
    for d in (14, 16):
        path, want = dyadic_case(scratch, d)
        said = []

        def stop(p):
            said.extend(helper(STAGE, cluster.file, str(p.pid), "parse-", "sets-", "SIGSTOP").split())
            t = time.monotonic()
            p.wait(LIMIT)
            return time.monotonic() - t

        try:
            got, took = background(["--scheduler", cluster.address, "--timeout", "6", "--block-size", "16KiB",
                                    "--partitions", "6", path], stop)
        finally:
            if len(said) > 1:  # the worker stopped
                os.kill(int(said[1]), signal.SIGKILL)
        cluster.workers(3)
        if said[0] == "early":
            ends = [dict(status=0, out=want, err=b""), dict(status=1, out=b"", err=STALLED)]
            REPORT.check(name, got in ends and took < 2 * 6 + 60,
                         f"  {took:.1f} s after the stop: status {got['status']}, stdout {got['out'][:80]!r}, "
                         f"stderr {got['err']!r}", note=f" (2^{d} leaves, {'answered' if got == ends[0] else 'one line'}"
                                                         f" {took:.1f} s after the stop)")
            return
    REPORT.check(name, False, "  every run was past its first exchange when the worker was stopped")


def changed(cluster, scratch):
    """The input truncated, or rewritten in place with other bytes, once the run has opened it
    (the tool, then a worker for its first block) and while some block is still to be opened;
    a gzip file truncated once the tool alone has opened it: status 1 and the one line. The
    opens are counted (inotify): a run that opened every block before the change proves
    nothing, so it is tried again, larger."""
    def rewrite(path):
        with open(path, "r+b") as f:
            data = f.read()
            f.seek(0)
            f.write(data.replace(b"i", b"j"))

    def truncate(path):
        os.truncate(path, os.path.getsize(path) // 2)

    for what, change, gz in (("truncated", truncate, False), ("rewritten with other content", rewrite, False),
                             ("gzipped, truncated", truncate, True)):
        name = f"the input {what} while it is read: status 1 and one line"
        if not REPORT.wanted(name):
            continue
        for d in (14, 16):
            path = os.path.join(scratch, "changing" + ".gz" * gz)
            source, _ = dyadic_case(scratch, d)
            with open(source, "rb") as f, (gzip.open(path, "wb") if gz else open(path, "wb")) as out:
                shutil.copyfileobj(f, out)
            os.utime(path, (1e9, 1e9))  # so that a change within the clock's tick is still seen
            blocks = 1 if gz else -(-os.path.getsize(path) // 16384)
            opens = Opens(path)

            def meanwhile(p):
                wait(p.pid, lambda: opens.count() >= 2 - gz)
                change(path)
                return opens.count()

            try:
                got, seen = background(["--scheduler", cluster.address, "--block-size", "16KiB", path], meanwhile)
            finally:
                opens.close()
            if seen < 1 + blocks:
                REPORT.expect(name, got, dict(status=1, out=b"", err=f"laminar-dask: {path} changed while it was "
                                                                      f"read\n".encode()), note=f" (2^{d} leaves)")
                break
        else:
            REPORT.check(name, False, "  every block had been opened before the change")


def scheduler_lost(scratch):
    """The scheduler SIGKILLed once a worker has opened the input: status 1 and the manual
    page's line."""
    name = "the scheduler killed mid-run: status 1 and one line"
    if not REPORT.wanted(name):
        return
    path, _ = dyadic_case(scratch, 14)
    with Cluster(scratch, "doomed", 1) as doomed:
        opens = Opens(path)

        def kill(p):
            wait(p.pid, lambda: opens.count() >= 2)
            os.killpg(doomed.procs[0].pid, signal.SIGKILL)

        try:
            got, _ = background(["--scheduler", doomed.address, "--timeout", "5", path], kill)
        finally:
            opens.close()
        REPORT.expect(name, got, dict(status=1, out=b"", err=f"laminar-dask: the scheduler at {doomed.address} was "
                                                             f"lost mid-run\n".encode()))


def small(scratch):
    """Two workers of 280 MB, where a block cut as for one worker (the default before the
    blocks followed the workers: 10 MB of 2^17 leaves) took a worker past its limit again and
    again: the default blocks and partitions answer."""
    name = "workers of 280 MB, 2^17 leaves: the default blocks answer"
    if not REPORT.wanted(name):
        return
    path = os.path.join(scratch, "dyadic17.pairs")
    with open(path, "w") as f:
        f.writelines(families.dyadic_pairs(17))
    with Cluster(scratch, "small", 2, memory="280MB") as c:
        REPORT.expect(name, dask_run(["--scheduler", c.address, path]),
                      dict(status=0, out=(no_head(2 ** 18 - 1) + "\n").encode(), err=b""))
    os.remove(path)


def narrowed(scratch):
    """The progress line at a terminal (tmux) narrowed from 200 columns to 20 while the run is
    held (its one worker stopped with SIGSTOP once the line is drawn): a redraw on one row, and
    once the answer is out nothing of the line. A run that ended before its line was drawn
    proves nothing, so it is tried again, larger."""
    name = "the progress line at a terminal narrowed from 200 columns to 20 mid-run: one row, then nothing of it"
    if not REPORT.wanted(name):
        return
    if not shutil.which("tmux"):
        REPORT.skip(name, "tmux is not installed (.ci/install-missing tmux:tmux)")
        return
    for d in (12, 14, 16):
        path, want = dyadic_case(scratch, d)
        with Cluster(scratch, f"narrowed{d}", 1, nanny=False) as c:
            pane = tmux.Pane(c.dir, [TOOL, "--scheduler", c.address, "--timeout", "600", path], 200)
            try:
                if "ENDED" in (tmux.until(pane, lambda s: "tasks done" in s or "ENDED" in s) or "ENDED"):
                    continue
                os.kill(c.procs[1].pid, signal.SIGSTOP)
                try:
                    pane.width(20)
                    before = pane.screen()
                    redrawn = tmux.until(pane, lambda s: s != before and tmux.fits(pane, s, "laminar-dask:")) is not None
                finally:
                    os.kill(c.procs[1].pid, signal.SIGCONT)
                ended = tmux.until(pane, lambda s: "ENDED" in s) is not None
                REPORT.expect(name, dict(redrawn=redrawn, screen=pane.lines() if ended else None),
                              dict(redrawn=True, screen=[*want.decode().splitlines(), "ENDED"]),
                              what=dict(redrawn="a redraw on one row at 20 columns", screen="the screen once it ended"),
                              note=f" (2^{d} leaves)")
                return
            finally:
                pane.close()
    REPORT.check(name, False, "  every run ended before its progress line was drawn")


def orphaned(scratch):
    """A cluster of one worker without a nanny, killed once it holds part of the run: no
    worker is left, and after --timeout the run ends with one line."""
    name = "every worker lost: one line after --timeout"
    if not REPORT.wanted(name):
        return
    with Cluster(scratch, "alone", 1, nanny=False) as cluster:
        for d in (14, 16):
            path = os.path.join(scratch, f"dyadic{d}.pairs")
            if not os.path.exists(path):
                dyadic(path, d, 5)
            got, said = background(["--scheduler", cluster.address, "--timeout", "2", path],
                                   lambda p: helper(KILL, cluster.file, str(p.pid)).split())
            if said[0] == "mid-run":
                REPORT.expect(name, got, dict(status=1, out=b"", err=b"laminar-dask: every worker of the cluster "
                                                                    b"was lost, and none joined within 2 s\n"))
                return
    REPORT.check(name, False, "  every run ended before its worker held its data")


def unreachable_port():
    """A port of 127.0.0.1 that is bound and does not listen: connecting is refused."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    return s, s.getsockname()[1]


def spawned(pid):
    """The live processes below pid that Python's multiprocessing started: a cluster's
    resource tracker and workers, not the helpers of an interpreter's shim."""
    out = []
    for c in descendants(pid):
        try:
            with open(f"/proc/{c}/cmdline", "rb") as f:
                if b"from multiprocessing." in f.read() and not gone(c):
                    out.append(c)
        except OSError:
            pass
    return out


def interrupted(scratch, sig, started):
    """A local run stopped by sig while its cluster starts (its resource tracker and a worker
    are up) or once it has started (a worker has opened the input, after the tool's own open):
    it ends by that signal, quietly, and none of the processes it started is left, nor a folder
    that one made."""
    path = os.path.join(scratch, "dyadic14.pairs")
    if not os.path.exists(path):
        dyadic(path, 14, 5)
    folders = os.path.join(tempfile.gettempdir(), "laminar-dask-*")
    before = set(glob.glob(folders))

    def stop(p):
        wait(p.pid, (lambda: opens.count() >= 2) if started else (lambda: len(spawned(p.pid)) >= 2))
        seen = set(descendants(p.pid))
        p.send_signal(sig)
        p.wait(LIMIT)
        return seen | set(session(p.pid))

    opens = Opens(path)
    try:
        got, seen = background(["--workers", "2", path], stop)
    finally:
        opens.close()
    left = [c for c in seen if not gone(c)]
    for c in left:  # never left behind by the test either
        os.kill(c, signal.SIGKILL)
    made = sorted(set(glob.glob(folders)) - before)
    for d in made:
        shutil.rmtree(d, ignore_errors=True)
    return dict(status=got["status"], err=got["err"], left=left, seen=len(seen) >= 2, folders=made)


def said(got):
    """A run whose standard error must be the one line that names the packages."""
    err = got["err"].decode(errors="replace")
    return got | dict(err=err.count("\n") == 1 and err.startswith("laminar-dask: needs Dask for Python 3 (")
                      and err.endswith("): apt-get install python3-dask python3-distributed python3-pandas\n") or err)


def endings(cluster, scratch):
    bad = os.path.join(scratch, "bad.pairs")
    with open(bad, "wb") as f:  # the first bad line is in a later block than the second
        f.write(b"a\tx\n" * 20 + b"b x\n" + b"a\ty\n" * 20 + b"c\n")
    cut = os.path.join(scratch, "cut.gz")
    with open(cut, "wb") as f:
        f.write(gzip.compress(b"a\tx\n" * 100)[:20])
    marked, packed = os.path.join(scratch, "bom.pairs"), os.path.join(scratch, "bom.pairs.gz")
    with open(marked, "wb") as f:
        f.write(b"\xef\xbb\xbfa\tx\na\ty\n")
    with open(packed, "wb") as f:
        f.write(gzip.compress(b"\xef\xbb\xbfa\tx\na\ty\n"))
    port = unreachable_port()
    nowhere = os.path.join(scratch, "no-such.pairs")
    fifo = os.path.join(scratch, "fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    rows = [
        (f"{what}: one line at once", lambda f=f: dask_run(["--scheduler", cluster.address, f], timeout=60),
         dict(status=1, out=b"", err=f"laminar-dask: cannot read {f}: {why}\n".encode()))
        for what, f, why in (("a FIFO without a writer", fifo, "not a regular file (a FIFO)"),
                             ("/dev/zero", "/dev/zero", "not a regular file (a character device)"),
                             ("a directory", scratch, "Is a directory"))
    ] + [
        (f"a byte order mark starting {what}: one note, the answer as ever ('\\xef\\xbb\\xbfa' and a are two sets)",
         lambda f=f: dask_run(["--scheduler", cluster.address, f]),
         dict(status=0, out=b"NO: no two of the 2 sets cross (every two are disjoint or nested)\n",
              err=f"laminar-dask: note: {f}: {BOM_NOTE}\n".encode()))
        for what, f in (("a file", marked), ("a gzip file", packed))
    ] + [
        ("a missing file", lambda: dask_run([nowhere]),
         dict(status=1, out=b"", err=f"laminar-dask: cannot read {nowhere}: No such file or directory\n".encode())),
        ("a line without a tab, the first one in input order", lambda: dask_run(
            ["--scheduler", cluster.address, "--block-size", "16", bad]),
         dict(status=1, out=b"", err=f"laminar-dask: {bad}: line 21 has no tab between a name and an element "
                                     f"(NAME<TAB>ELEMENT)\n".encode())),
        ("a gzip file cut short", lambda: dask_run(["--scheduler", cluster.address, cut]),
         dict(status=1, out=b"", err=f"laminar-dask: {cut}: not a whole gzip file (Compressed file ended before "
                                     f"the end-of-stream marker was reached)\n".encode())),
        ("a scheduler that does not answer", lambda: dask_run(
            ["--scheduler", f"tcp://127.0.0.1:{port[1]}", "--timeout", "2", bad]),
         dict(status=1, out=b"", err=f"laminar-dask: the scheduler at tcp://127.0.0.1:{port[1]} did not answer "
                                     f"within 2 s\n".encode())),
    ] + [
        (f"{name} {when}: status {128 + sig}, no process or folder of it left",
         lambda sig=sig, started=started: interrupted(scratch, sig, started),
         dict(status=-sig, err=b"", left=[], seen=True, folders=[]))
        for name, sig in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT))
        for when, started in (("while a local cluster starts", False), ("once a local cluster has started", True))
    ]
    try:
        REPORT.table(rows)
    finally:
        port[0].close()
    # From the source tree under an interpreter without Dask: Debian's is taken instead;
    # and where there is none to take, one line says what to install.
    plain = shutil.which("python3")
    if plain and subprocess.run([plain, "-c", "import dask"], capture_output=True).returncode:
        with open(bad, "wb") as f:
            f.write(b"a\tx\n")
        REPORT.table([
            ("a python3 without Dask runs it under Debian's", lambda: harness.run([plain, TOOL, "--workers", "1", bad]),
             dict(status=0, out=b"NO: 1 set, so no two cross\n", err=b"")),
            ("no interpreter with Dask: one line says what to install", lambda: said(harness.run(
                [plain, TOOL, bad], env=os.environ | {"LAMINAR_DASK_REEXEC": "1"})),
             dict(status=1, out=b"", err=True)),
        ])
    else:
        REPORT.skip("a python3 without Dask runs it under Debian's", "the python3 on the PATH has Dask")


def main(prog):
    why = missing()
    if why:
        REPORT.skip("laminar-dask on a cluster", why)
        REPORT.finish()
    seed, count = int(os.environ.get("DASK_SEED", "1")), int(os.environ.get("DASK_COUNT", "100"))
    scratch = tempfile.mkdtemp(prefix="dask-test-")
    try:
        with Cluster(scratch) as cluster:
            if REPORT.wanted("three workers", "three files", "local cluster"):
                cases, sql = agreement(prog, cluster, scratch, seed, count)
                pieces(cluster, scratch, cases, sql)
            killed(cluster, scratch)
            first_exchange(cluster, scratch)
            stopped(cluster, scratch)
            changed(cluster, scratch)
            endings(cluster, scratch)
        orphaned(scratch)
        narrowed(scratch)
        scheduler_lost(scratch)
        small(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    REPORT.finish()


if __name__ == "__main__":
    harness.main(main, "PROGRAM", (1, 1))
