#!/usr/bin/env python3
"""Times whole runs of the checked laminar beside its references; writes CSV, tables, plot.

Usage: bench.py TMP OUT [quick]    (bench/run.sh builds the programs in TMP and calls this)
Each instance is generated into TMP, then every program runs on it RUNS times in turn
(laminar, no-trace copy, reading floor, Python sweep, literal program, and the BASELINE
binary if that is set), standard error to /dev/null; the median wall time and the peak
resident size (wait4) are kept. Instances run JOBS at a time (default: up to 3, one per
spare core), largest first; `sparse` instances one at a time, since a build with one owner
entry per universe element takes 8 GB there. The literal program and the Python sweep
are such builds and skip `sparse` ("n/a"). Every output is checked. Before the pool,
laminar (and BASELINE) also run on three fixed instances of almost nothing.
SIZES=1e6,1e7 and FAMILIES=sparse,sparse-dense restrict a run (comma lists).
Cost: a full run (K = 10^5..10^7, six families) ~50 min on 15 cores (an estimate: ~20 min
before the literal program and the sparse pair came in); quick ~1 min after the builds. A laminar or BASELINE
with one owner entry per universe element takes 8-9 GB and 20-40 s a run on each `sparse`
instance and on the two fixed inputs with a huge m: ~12 min more on quick.
"""
import contextlib
import json
import math
import os
import statistics
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
TMP, OUT = sys.argv[1], sys.argv[2]
QUICK = sys.argv[3:] == ["quick"]
env = lambda v, default: [x for x in os.environ.get(v, "").split(",") if x] or default
SIZES = sorted(int(float(s)) for s in env("SIZES", ["1e3", "1e4", "1e5"] if QUICK else ["1e5", "1e6", "1e7"]))
ALL = ["tiny", "dyadic", "dyadic-cross", "huge", "sparse", "sparse-dense", "clustered", "clustered-dense"]  # the tables' order, and the schedule's
FAMILIES = [f for f in ALL if f in env("FAMILIES", ALL)]
if set(env("FAMILIES", ALL)) - set(ALL) or min(SIZES) < 1:
    sys.exit(f"bench.py: FAMILIES is a comma list out of {','.join(ALL)}, SIZES numbers like 1e6,1e7")
RUNS = int(os.environ.get("RUNS", 5))
NPROC = len(os.sched_getaffinity(0))
JOBS = int(os.environ.get("JOBS", max(1, min(3, NPROC - 1))))
PROGS = {
    "laminar": [os.path.join(HERE, "..", "build", "laminar")],
    "no-trace": [os.path.join(TMP, "notrace", "build", "laminar")],
    "floor": [os.path.join(TMP, "floor", "build", "laminar")],
    "python": [sys.executable, os.path.join(HERE, "sweep.py")],
    "literal": [os.path.join(TMP, "literal", "build", "laminar")],
}
if os.environ.get("BASELINE"):
    PROGS["baseline"] = [os.path.abspath(os.environ["BASELINE"])]
EXACT = {"laminar", "no-trace", "literal", "baseline"}  # whole output checked; the rest a prefix
PER_ELEMENT = {"literal", "python"}  # an owner list of m entries: ~8 and ~16 GB on BIG_M
BIG_M = {"sparse", "clustered"}  # m of 2e9 and more
ONE_BIG = threading.Lock()  # held by a BIG_M instance, so 8 GB builds never run side by side
FIXED = ["0 0\n", "0 2147483647\n", "1 2000000000\n1 1\n"]  # all "NO"; only m differs much


def run(argv, inp, out):
    """(wall seconds, peak MB, exit status, stdout) of one run, stderr to /dev/null"""
    o = os.O_WRONLY
    fa = [(os.POSIX_SPAWN_OPEN, 0, inp, os.O_RDONLY, 0),
          (os.POSIX_SPAWN_OPEN, 1, out, o | os.O_CREAT | os.O_TRUNC, 0o644),
          (os.POSIX_SPAWN_OPEN, 2, os.devnull, o, 0)]
    t = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=fa)
    _, status, ru = os.wait4(pid, 0)
    t = time.perf_counter() - t
    with open(out) as f:
        return t, ru.ru_maxrss / 1024, os.waitstatus_to_exitcode(status), f.read()


def bench(family, size):
    name = f"{family}-{size:.0e}".replace("+0", "")
    inp, out = os.path.join(TMP, name + ".txt"), os.path.join(TMP, name + ".out")
    with open(inp, "wb") as f:
        g = subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), family, str(size)],
                           stdout=f, stderr=subprocess.PIPE, check=True, text=True)
    meta = json.loads(g.stderr)
    want = {p: meta["expect"] for p in EXACT}
    want |= {"python": meta["expect"].split("\n")[0],  # its pair may differ on ties
             "floor": f"{2 + meta['n'] + meta['K']} "}  # integer count, then a checksum
    progs = [p for p in PROGS if family not in BIG_M or p not in PER_ELEMENT]
    secs, mb = {p: [] for p in progs}, {p: 0.0 for p in progs}
    with ONE_BIG if family in BIG_M else contextlib.nullcontext():
        for _ in range(RUNS):  # in turn, so drift hits every program alike
            for p in progs:
                t, m, code, got = run(PROGS[p], inp, out)
                if code != 0 or not (got == want[p] if p in EXACT else got.startswith(want[p])):
                    sys.exit(f"{p} on {name}: status {code}, output {got[:80]!r}, want {want[p]!r}")
                secs[p].append(t)
                mb[p] = max(mb[p], m)
    os.remove(inp)
    print(f"{name}: " + ", ".join(f"{p} {statistics.median(s):.3f}s" for p, s in secs.items()), flush=True)
    return [dict(family=family, target=size, n=meta["n"], K=meta["K"], program=p,
                 median_s=statistics.median(s), min_s=min(s), max_s=max(s), peak_mb=mb[p])
            for p, s in secs.items()]


def fixed():
    """laminar (and baseline) on FIXED, one at a time: [(text, program, median s, peak MB)]"""
    rows = []
    for i, text in enumerate(FIXED):
        inp, out = os.path.join(TMP, f"fixed{i}.txt"), os.path.join(TMP, f"fixed{i}.out")
        with open(inp, "w") as f:
            f.write(text)
        for p in [p for p in ("laminar", "baseline") if p in PROGS]:
            secs, mb = [], 0.0
            for _ in range(RUNS):
                t, m, code, got = run(PROGS[p], inp, out)
                if code != 0 or got != "NO\n":
                    sys.exit(f"{p} on {text!r}: status {code}, output {got[:80]!r}, want 'NO\\n'")
                secs.append(t)
                mb = max(mb, m)
            rows.append((text, p, statistics.median(secs), mb))
            print(f"{text!r}: {p} {rows[-1][2]:.3f}s {mb:.0f} MB", flush=True)
    return rows


def machine():
    cpu = next(l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name"))
    mem = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
    return f"{NPROC} cores (nproc), {cpu}, {mem / 2**20:.1f} GiB memory"


def main():
    t0 = time.time()
    small = fixed()
    jobs = [(f, s) for s in reversed(SIZES) for f in FAMILIES]
    with ThreadPoolExecutor(JOBS) as ex:
        rows = [r for rs in ex.map(lambda j: bench(*j), jobs) for r in rs]
    rows.sort(key=lambda r: (FAMILIES.index(r["family"]), r["target"], list(PROGS).index(r["program"])))
    prev = {}
    for r in rows:  # growth of the time per tenfold K, against the next smaller size
        r["ns_per_element"] = 1e9 * r["median_s"] / r["K"]
        q = prev.get((r["family"], r["program"]))
        r["growth_per_10x_K"] = (r["median_s"] / q["median_s"]) ** (1 / math.log10(r["K"] / q["K"])) if q else None
        prev[(r["family"], r["program"])] = r
    os.makedirs(OUT, exist_ok=True)
    cols = ["family", "target", "n", "K", "program", "median_s", "min_s", "max_s",
            "ns_per_element", "peak_mb", "growth_per_10x_K"]
    fmt = lambda v: "" if v is None else f"{v:.4g}" if isinstance(v, float) else str(v)
    with open(os.path.join(OUT, "results.csv"), "w") as f:
        f.write(",".join(cols) + "\n" + "".join(",".join(fmt(r[c]) for c in cols) + "\n" for r in rows))

    at = {(r["family"], r["target"], r["program"]): r for r in rows}
    inst = [(f, s) for f in FAMILIES for s in SIZES]
    size = lambda s: f"10^{round(math.log10(s))}" if 10 ** round(math.log10(s)) == s else str(s)
    label = lambda f, s: f"{f} {size(s)}"
    # "n/a" where a program did not run: the per-element references on `sparse`
    secs = lambda f, s, p: f"{at[f, s, p]['median_s']:.3f}" if (f, s, p) in at else "n/a"

    def over(f, s, p, spec):  # laminar's time over p's
        return f"{at[f, s, 'laminar']['median_s'] / at[f, s, p]['median_s']:{spec}}" if (f, s, p) in at else "n/a"

    base = "baseline" in PROGS
    t1 = ["| instance | n | K | seconds | ns/element | MB | growth per 10x K |", "|---|--:|--:|--:|--:|--:|--:|"]
    t2 = ["| instance | floor s | python s | no-trace s | laminar/floor | laminar/python | reading | trace | sort+sweep"
          " | literal s | laminar/literal |" + (" baseline s | laminar/baseline |" if base else ""),
          "|---|" + "--:|" * (10 + 2 * base)]
    for f, s in inst:
        L, N, F = (at[f, s, p] for p in ("laminar", "no-trace", "floor"))
        g = L["growth_per_10x_K"]
        t1.append(f"| {label(f, s)} | {L['n']} | {L['K']} | {L['median_s']:.3f} | {L['ns_per_element']:.0f}"
                  f" | {L['peak_mb']:.0f} | {'' if g is None else f'{g:.1f}'} |")
        l, nt, fl = L["median_s"], N["median_s"], F["median_s"]
        t2.append(f"| {label(f, s)} | {fl:.3f} | {secs(f, s, 'python')} | {nt:.3f} | {l / fl:.0f}"
                  f" | {over(f, s, 'python', '.1f')} | {fl / l:.0%} | {(l - nt) / l:.0%} | {(nt - fl) / l:.0%}"
                  f" | {secs(f, s, 'literal')} | {over(f, s, 'literal', '.2f')} |"
                  + (f" {secs(f, s, 'baseline')} | {over(f, s, 'baseline', '.3g')} |" if base else ""))
    # The same instance over a universe of 2e9 and over its D labels: the cost of a large m.
    t3 = ["| size | program | sparse s | sparse MB | sparse-dense s | sparse-dense MB | sparse/dense s |",
          "|---|---|--:|--:|--:|--:|--:|"]
    for s in SIZES if {"sparse", "sparse-dense"} <= set(FAMILIES) else []:
        for p in [p for p in ("laminar", "baseline") if p in PROGS]:
            S, D = at["sparse", s, p], at["sparse-dense", s, p]
            t3.append(f"| {size(s)} | {p} | {S['median_s']:.3f} | {S['peak_mb']:.0f} | {D['median_s']:.3f}"
                      f" | {D['peak_mb']:.0f} | {S['median_s'] / D['median_s']:.2f} |")
    # Next to nothing to read: what is left is start-up, and whatever grows with m alone.
    t4 = ["| input | program | seconds | MB | MB over `0 0` |", "|---|---|--:|--:|--:|"]
    zero = {p: mb for text, p, _, mb in small if text == FIXED[0]}
    for text, p, t, mb in small:
        t4.append(f"| `{text.encode('unicode_escape').decode()}` | {p} | {t:.3f} | {mb:.0f} | {mb - zero[p]:.0f} |")
    head = [f"Machine: {machine()}; {JOBS} instances at a time, median of {RUNS} runs, "
            f"whole run {(time.time() - t0) / 60:.0f} min.", ""]
    table = "\n".join(head + t1 + [""] + t2 + ([""] + t3 if len(t3) > 2 else []) + [""] + t4) + "\n"
    with open(os.path.join(OUT, "table.md"), "w") as f:
        f.write(table)
    print(table)
    plot(at)


def plot(at):
    gp = ['set terminal pngcairo size 1000,700 font ",12"', f'set output "{os.path.join(OUT, "seconds.png")}"',
          "set logscale xy", "set format x '10^{%L}'", "set format y '10^{%L}'", "set grid",
          'set xlabel "K, elements in all"', f'set ylabel "seconds, median of {RUNS} runs"',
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
            gp += [f"{d} << EOD"] + [f"{at[f, s, p]['K']} {at[f, s, p]['median_s']}" for s in SIZES] + ["EOD"]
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
