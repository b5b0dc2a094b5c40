#!/usr/bin/env python3
"""Times whole runs of the checked laminar beside its references; writes CSV, tables, plot.

Usage: bench.py TMP OUT [quick]    (bench/run.sh builds the programs in build/ and calls this;
the instances are written to TMP; RUNS, JOBS, SIZES, FAMILIES and BASELINE as in bench/README.md)
A job, one instance or a family with its -dense twin, runs RUNS rounds, each program once a
round in an order that reverses from round to round; every output is checked. Ratios to
laminar's wall time are taken round by round: their median and a ~95% interval for it.
Writes OUT/{table.md, results.csv, ratios.csv, runs.csv, seconds.png}.
Cost on 15 cores: a round of all eight families ~110 s at 10^6, ~19 min at 10^7; quick ~2 min.
The method, the programs and the families in full: bench/README.md.
"""
import json
import math
import os
import resource
import statistics
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from timing import timed

HERE = os.path.dirname(os.path.abspath(__file__))
if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["quick"]):
    sys.exit("usage: bench.py TMP OUT [quick]    (bench/run.sh builds the programs and calls it)")
TMP, OUT = sys.argv[1], sys.argv[2]
QUICK = sys.argv[3:] == ["quick"]
env = lambda v, default: [x for x in os.environ.get(v, "").split(",") if x] or default
SIZES = sorted(int(float(s)) for s in env("SIZES", ["1e3", "1e4", "1e5"] if QUICK else ["1e5", "1e6", "1e7"]))
ALL = ["tiny", "dyadic", "dyadic-cross", "huge", "sparse", "sparse-dense", "clustered", "clustered-dense"]
FAMILIES = [f for f in ALL if f in env("FAMILIES", ALL)]
if set(env("FAMILIES", ALL)) - set(ALL) or min(SIZES) < 1:
    sys.exit(f"bench.py: FAMILIES is a comma list out of {','.join(ALL)}, SIZES numbers like 1e6,1e7")
RUNS = int(os.environ.get("RUNS", 5))
NPROC = len(os.sched_getaffinity(0))
JOBS = int(os.environ.get("JOBS", 1))
PROGS = {
    "laminar": [os.path.join(HERE, "..", "build", "laminar")],
    "no-trace": [os.path.join(HERE, "..", "build", "laminar-for-tools")],
    "floor": [os.path.join(HERE, "..", "build", "laminar-floor")],
    "python": [sys.executable, os.path.join(HERE, "sweep.py")],
    "literal": [os.path.join(HERE, "..", "build", "laminar-literal")],
}
if os.environ.get("BASELINE"):
    PROGS["baseline"] = [os.path.abspath(os.environ["BASELINE"])]
REFS = [p for p in ("literal", "baseline", "python", "no-trace") if p in PROGS]  # laminar over each
EXACT = {"laminar", "no-trace", "literal", "baseline"}  # whole output checked; the rest a prefix
PER_ELEMENT = {"literal", "python"}  # an owner list of m entries: ~8 and ~16 GB on BIG_M
BIG_M = {"sparse", "clustered"}  # m of 2e9 and more
TWIN = {f + "-dense": f for f in BIG_M}  # renumbered to 1..D; timed in the same job as f
ONE_BIG = threading.Lock()  # held by a BIG_M job, so 8 GB builds never run side by side
FIXED = ["0 0\n", "0 2147483647\n", "1 2000000000\n1 1\n"]  # all "NO"; only m differs much
# Every C++ program has laminar's own sanitizer defaults built in (src/sanitizer.h), so that
# no reference pays for the leak scan at exit that laminar leaves off (some 6 ms a run, more on
# a large heap); a user's ASAN_OPTIONS would override them, so it is left out.
RUN_ENV = {k: v for k, v in os.environ.items() if k != "ASAN_OPTIONS"}


def run(argv, inp, out):
    """(wall s, CPU s, peak MB, exit status, stdout) of one run, standard error to /dev/null"""
    t = timed(argv, inp, out, env=RUN_ENV)
    with open(out) as f:
        return t.wall, t.cpu, t.peak, t.status, f.read()


def interval(xs):
    """(median, lo, hi): order statistics k and n+1-k bound the median with >= 95% confidence
    for the largest k where P(Binomial(n, 1/2) < k) <= 2.5%; below 6 values, min and max
    (94% at 5)."""
    xs, n = sorted(xs), len(xs)
    k, below = 1, 0.0
    for j in range(n):
        below += math.comb(n, j) / 2**n  # P(X <= j)
        if below > 0.025:
            break
        k = j + 1
    return statistics.median(xs), xs[max(k, 1) - 1], xs[n - max(k, 1)]


def name(f, s):
    return f"{f}-{s:.0e}".replace("+0", "")


def bench(job):
    """job: [(family, size)], one instance or a family and its twin. Returns its runs."""
    meta, progs = {}, {}
    for f, s in job:
        inp = os.path.join(TMP, name(f, s) + ".txt")
        with open(inp, "wb") as fh:
            g = subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), f, str(s)],
                               stdout=fh, stderr=subprocess.PIPE, check=True, text=True)
        meta[f, s] = json.loads(g.stderr)
        progs[f, s] = [p for p in PROGS if f not in BIG_M or p not in PER_ELEMENT]
    turn = [(p, i) for p in PROGS for i in job if p in progs[i]]  # a family beside its twin
    runs = []
    for r in range(RUNS):
        for p, (f, s) in turn if r % 2 == 0 else reversed(turn):
            inp, out = (os.path.join(TMP, name(f, s) + x) for x in (".txt", ".out"))
            want = meta[f, s]["expect"]
            if p == "python":
                want = want.split("\n")[0]  # its pair may differ on ties
            elif p == "floor":
                want = f"{2 + meta[f, s]['n'] + meta[f, s]['K']} "  # integer count, then a checksum
            wall, cpu, mb, code, got = run(PROGS[p], inp, out)
            if code != 0 or not (got == want if p in EXACT else got.startswith(want)):
                sys.exit(f"{p} on {name(f, s)}: status {code}, output {got[:80]!r}, want {want!r}")
            runs.append(dict(family=f, target=s, n=meta[f, s]["n"], K=meta[f, s]["K"], program=p,
                             round=r + 1, wall_s=wall, cpu_s=cpu, peak_mb=mb))
    for i in job:
        os.remove(os.path.join(TMP, name(*i) + ".txt"))
    at = lambda i, p: [x["wall_s"] for x in runs if (x["family"], x["target"], x["program"]) == (*i, p)]
    print(", ".join(f"{name(*i)}: " + " ".join(f"{p} {statistics.median(at(i, p)):.3f}s" for p in progs[i])
                    for i in job), flush=True)
    return runs


def fixed():
    """laminar (and baseline) on FIXED: [(text, program, median wall s, median CPU s, peak MB)]"""
    rows = []
    for i, text in enumerate(FIXED):
        inp, out = os.path.join(TMP, f"fixed{i}.txt"), os.path.join(TMP, f"fixed{i}.out")
        with open(inp, "w") as f:
            f.write(text)
        for p in [p for p in ("laminar", "baseline") if p in PROGS]:
            walls, cpus, mb = [], [], 0.0
            for _ in range(RUNS):
                wall, cpu, m, code, got = run(PROGS[p], inp, out)
                if code != 0 or got != "NO\n":
                    sys.exit(f"{p} on {text!r}: status {code}, output {got[:80]!r}, want 'NO\\n'")
                walls.append(wall), cpus.append(cpu)
                mb = max(mb, m)
            rows.append((text, p, statistics.median(walls), statistics.median(cpus), mb))
            print(f"{text!r}: {p} {rows[-1][2]:.3f}s {mb:.0f} MB", flush=True)
    return rows


class Machine:
    """What else the machine did while the benchmark ran: load average, other work, steal."""

    def __init__(self):
        self.load0, self.t0, self.stat0 = os.getloadavg(), time.time(), self.stat()
        self.own0 = self.own()
        self.peak, self.done = self.load0[0], threading.Event()
        threading.Thread(target=self.watch, daemon=True).start()

    @staticmethod
    def stat():  # jiffies: user nice system idle iowait irq softirq steal
        return list(map(int, open("/proc/stat").readline().split()[1:9]))

    @staticmethod
    def own():  # CPU seconds of this script and every child it has waited for
        return sum(ru.ru_utime + ru.ru_stime for ru in
                   (resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)))

    def watch(self):
        while not self.done.wait(5):
            self.peak = max(self.peak, os.getloadavg()[0])

    def stop(self, runs):
        self.done.set()
        self.load1, secs = os.getloadavg(), time.time() - self.t0
        d = [b - a for a, b in zip(self.stat0, self.stat())]
        tick = os.sysconf("SC_CLK_TCK")
        busy = (sum(d) - d[3] - d[4] - d[7]) / tick / secs  # cores in use, on average
        self.mine = (self.own() - self.own0) / secs
        self.others = max(0.0, busy - self.mine)
        self.steal = d[7] / max(1, sum(d))
        self.wait = sum(x["wall_s"] for x in runs) / max(1e-9, sum(x["cpu_s"] for x in runs))
        self.minutes = secs / 60
        why = [f"other work took {self.others:.1f} cores"] * (self.others >= 1) + \
              [f"steal {self.steal:.1%}"] * (self.steal >= 0.01) + \
              [f"the timed runs' wall time was {self.wait:.2f}x their CPU time"] * (self.wait >= 1.05)
        self.busy = "; ".join(why)

    def header(self):
        cpu = next(l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name"))
        mem = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
        load = lambda v: " ".join(f"{x:.2f}" for x in v)
        at_a_time = "one instance at a time" if JOBS == 1 else f"{JOBS} instances at a time"
        return [
            f"Machine: {NPROC} cores (nproc), {cpu}, {mem / 2**20:.1f} GiB memory. "
            f"Run: {at_a_time} (JOBS={JOBS}), {RUNS} alternating rounds (RUNS), {self.minutes:.0f} min in all.",
            f"Load average (1, 5, 15 min): {load(self.load0)} before, {load(self.load1)} after, "
            f"{self.peak:.2f} at most (1 min, read every 5 s).",
            f"During the run other work took {self.others:.1f} cores on average beside the benchmark's "
            f"{self.mine:.1f} (/proc/stat), steal {self.steal:.1%}, and the timed runs' wall time was "
            f"{self.wait:.3f}x their CPU time.",
            "",
            f"**The machine was busy** ({self.busy}): absolute times may be high and noisy; ratios hold better."
            if self.busy else "The machine was quiet (other work under 1 core, no steal, no waiting for a CPU).",
        ]


def summarise(runs):
    """per (family, size, program): medians and extremes; growth per tenfold K"""
    rows, prev = [], {}
    keys = sorted({(x["family"], x["target"], x["program"]) for x in runs},
                  key=lambda k: (ALL.index(k[0]), k[1], list(PROGS).index(k[2])))
    for f, s, p in keys:
        rs = [x for x in runs if (x["family"], x["target"], x["program"]) == (f, s, p)]
        walls = [x["wall_s"] for x in rs]
        r = dict(family=f, target=s, n=rs[0]["n"], K=rs[0]["K"], program=p, runs=len(rs),
                 wall_median_s=statistics.median(walls), wall_min_s=min(walls), wall_max_s=max(walls),
                 cpu_median_s=statistics.median(x["cpu_s"] for x in rs), peak_mb=max(x["peak_mb"] for x in rs))
        r["wall_ns_per_element"] = 1e9 * r["wall_median_s"] / r["K"]
        q = prev.get((f, p))
        r["growth_per_10x_K"] = (r["wall_median_s"] / q["wall_median_s"]) ** (1 / math.log10(r["K"] / q["K"])) \
            if q else None
        prev[f, p] = r
        rows.append(r)
    return rows


def ratios(runs):
    """round-by-round ratios: laminar over each reference, a family over its twin, per program"""
    t = {(x["family"], x["target"], x["program"], x["round"]): x for x in runs}
    out = []

    def add(f, s, what, num, den, clock):
        xs = [num[r][clock] / den[r][clock] for r in num if r in den]
        if xs:
            med, lo, hi = interval(xs)
            out.append(dict(family=f, target=s, ratio=what, clock=clock, rounds=len(xs), median=med, lo=lo, hi=hi))

    series = lambda f, s, p: {r: t[f, s, p, r] for r in range(1, RUNS + 1) if (f, s, p, r) in t}
    for f, s in sorted({(x["family"], x["target"]) for x in runs}, key=lambda i: (ALL.index(i[0]), i[1])):
        for clock in ("wall_s", "cpu_s"):
            for p in REFS + ["floor"]:
                num, den = (series(f, s, "floor"), series(f, s, "laminar")) if p == "floor" else \
                    (series(f, s, "laminar"), series(f, s, p))
                add(f, s, "floor/laminar" if p == "floor" else f"laminar/{p}", num, den, clock)
            num, den = series(f, s, "laminar"), series(f, s, "no-trace")
            xs = [1 - den[r][clock] / num[r][clock] for r in num if r in den]
            if xs:  # the trace's share of laminar's run, by difference from the no-trace copy
                med, lo, hi = interval(xs)
                out.append(dict(family=f, target=s, ratio="1-no-trace/laminar", clock=clock, rounds=len(xs),
                                median=med, lo=lo, hi=hi))
            if f in TWIN.values():
                for p in PROGS:
                    add(f, s, f"{f}/{f}-dense {p}", series(f, s, p), series(f + "-dense", s, p), clock)
    return out


def write_csv(path, rows, cols):
    fmt = lambda v: "" if v is None else f"{v:.5g}" if isinstance(v, float) else str(v)
    with open(path, "w") as f:
        f.write(",".join(cols) + "\n" + "".join(",".join(fmt(r[c]) for c in cols) + "\n" for r in rows))


def main():
    machine = Machine()
    small = fixed()
    jobs = []
    for s in reversed(SIZES):  # largest first, and of a size the pairs first: they take longest
        for f in sorted(FAMILIES, key=lambda f: f + "-dense" not in FAMILIES):
            if f in TWIN and TWIN[f] in FAMILIES:
                continue  # timed beside its family
            jobs.append([(f, s)] + [(f + "-dense", s)] * (f + "-dense" in FAMILIES))

    def one(job):
        if job[0][0] in BIG_M and JOBS > 1 and "baseline" in PROGS:
            with ONE_BIG:
                return bench(job)
        return bench(job)

    with ThreadPoolExecutor(JOBS) as ex:
        runs = [r for rs in ex.map(one, jobs) for r in rs]
    machine.stop(runs)
    os.makedirs(OUT, exist_ok=True)
    rows, rat = summarise(runs), ratios(runs)
    write_csv(os.path.join(OUT, "runs.csv"), runs,
              ["family", "target", "n", "K", "program", "round", "wall_s", "cpu_s", "peak_mb"])
    write_csv(os.path.join(OUT, "results.csv"), rows,
              ["family", "target", "n", "K", "program", "runs", "wall_median_s", "wall_min_s", "wall_max_s",
               "cpu_median_s", "wall_ns_per_element", "peak_mb", "growth_per_10x_K"])
    write_csv(os.path.join(OUT, "ratios.csv"), rat,
              ["family", "target", "ratio", "clock", "rounds", "median", "lo", "hi"])
    table = "\n".join(machine.header() + [""] + tables(rows, rat, small)) + "\n"
    with open(os.path.join(OUT, "table.md"), "w") as f:
        f.write(table)
    print(table)
    plot({(r["family"], r["target"], r["program"]): r for r in rows})


def tables(rows, rat, small):
    at = {(r["family"], r["target"], r["program"]): r for r in rows}
    ra = {(r["family"], r["target"], r["ratio"]): r for r in rat if r["clock"] == "wall_s"}
    inst = sorted({(r["family"], r["target"]) for r in rows}, key=lambda i: (ALL.index(i[0]), i[1]))
    size = lambda s: f"10^{round(math.log10(s))}" if 10 ** round(math.log10(s)) == s else str(s)
    label = lambda f, s: f"{f} {size(s)}"

    def cell(f, s, what, spec=".2f"):  # "median [lo, hi]", or n/a where a program did not run
        r = ra.get((f, s, what))
        return f"{r['median']:{spec}} [{r['lo']:{spec}}, {r['hi']:{spec}}]" if r else "n/a"

    out = [f"Ratios of wall times, taken in each of the {RUNS} rounds (alternating runs on the same instance):"
           " the median over the rounds [a ~95% interval for it]. Above 1, laminar is the slower.", ""]
    head = ["instance"] + [f"laminar/{p}" for p in REFS] + ["trace's share: 1 − no-trace/laminar",
                                                            "floor run/laminar run"]
    out += ["| " + " | ".join(head) + " |", "|---|" + "--:|" * (len(head) - 1)]
    for f, s in inst:
        out.append(f"| {label(f, s)} | " + " | ".join(cell(f, s, f"laminar/{p}") for p in REFS)
                   + f" | {cell(f, s, '1-no-trace/laminar')} | {cell(f, s, 'floor/laminar', '.3f')} |")
    twins = [(f, s) for f, s in inst if f in TWIN.values() and (f + "-dense", s) in {i for i in inst}]
    if twins:
        progs = [p for p in PROGS if p not in PER_ELEMENT]
        out += ["", "The same instance over its labels and renumbered to 1..D, in the same rounds: family/twin, "
                "each program's wall time.", "",
                "| instance | " + " | ".join(progs) + " | laminar MB, family/twin |",
                "|---|" + "--:|" * (len(progs) + 1)]
        for f, s in twins:
            mb = f"{at[f, s, 'laminar']['peak_mb']:.0f}/{at[f + '-dense', s, 'laminar']['peak_mb']:.0f}"
            out.append(f"| {label(f, s)} vs {f}-dense | " + " | ".join(cell(f, s, f"{f}/{f}-dense {p}") for p in progs)
                       + f" | {mb} |")
    # Absolute figures second: they hold on this machine in this state only.
    secs = lambda f, s, p: f"{at[f, s, p]['wall_median_s']:.3f} / {at[f, s, p]['cpu_median_s']:.3f}" \
        if (f, s, p) in at else "n/a"
    progs = list(PROGS)
    out += ["", f"Seconds, wall / CPU (user + system), medians of {RUNS} runs; ns/element, MB (peak resident, "
            "2^20 bytes) and growth (of the wall time per tenfold K) are laminar's.", "",
            "| instance | n | K | " + " | ".join(f"{p} s" for p in progs) + " | ns/element | MB | growth per 10x K |",
            "|---|--:|--:|" + "--:|" * (len(progs) + 3)]
    for f, s in inst:
        L = at[f, s, "laminar"]
        g = L["growth_per_10x_K"]
        out.append(f"| {label(f, s)} | {L['n']} | {L['K']} | " + " | ".join(secs(f, s, p) for p in progs)
                   + f" | {L['wall_ns_per_element']:.0f} | {L['peak_mb']:.0f} | {'' if g is None else f'{g:.1f}'} |")
    # Next to nothing to read: what is left is start-up, and whatever grows with m alone.
    out += ["", "| input | program | wall s | CPU s | MB | MB over `0 0` |", "|---|---|--:|--:|--:|--:|"]
    zero = {p: mb for text, p, *_, mb in small if text == FIXED[0]}
    for text, p, wall, cpu, mb in small:
        out.append(f"| `{text.encode('unicode_escape').decode()}` | {p} | {wall:.3f} | {cpu:.3f} | {mb:.0f}"
                   f" | {mb - zero[p]:.0f} |")
    return out


def plot(at):
    gp = ['set terminal pngcairo size 1000,700 font ",12"', f'set output "{os.path.join(OUT, "seconds.png")}"',
          "set logscale xy", "set format x '10^{%L}'", "set format y '10^{%L}'", "set grid",
          'set xlabel "K, elements in all"', f'set ylabel "wall seconds, median of {RUNS} runs"',
          'set title "laminar (checked build, stderr to /dev/null) and its references"',
          "set key top left box opaque"]
    style = {"laminar": ("1", "lw 2.5 pt 7"), "no-trace": ("4", "lw 1.2 pt 6"),
             "python": ("2", "lw 1.2 pt 4"), "floor": ("3", "lw 1.2 pt 2"),
             "literal": ("5", "lw 1.2 pt 8"), "baseline": ('".-"', "lw 1.2 pt 12")}
    style = {p: v for p, v in style.items() if p in PROGS}
    series = []
    for i, f in enumerate(FAMILIES):
        for p, (dt, extra) in style.items():
            if (f, SIZES[0], p) not in at:  # not run on this family
                continue
            d = f"$d{i}{p.replace('-', '')}"
            gp += [f"{d} << EOD"] + [f"{at[f, s, p]['K']} {at[f, s, p]['wall_median_s']}" for s in SIZES] + ["EOD"]
            title = f'title "{f}"' if p == "laminar" else "notitle"
            series.append(f"{d} w lp lc {i + 1} dt {dt} {extra} {title}")
    for p, (dt, extra) in style.items():  # key entries for the line styles
        if p != "laminar":
            what = {"no-trace": "no-trace copy", "python": "Python sweep", "floor": "reading floor",
                    "literal": "literal program", "baseline": "baseline"}[p]
            series.append(f'NaN w lp lc black dt {dt} {extra} title "{what}, each family"')
    gp.append("plot " + ", \\\n  ".join(series))
    subprocess.run(["gnuplot"], input="\n".join(gp) + "\n", text=True, check=True)


main()
