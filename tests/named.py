#!/usr/bin/env python3
"""tools/laminar-named: named sets in, names and a certificate out.

Usage: named.py PROGRAM    (the laminar the tool runs)
A table of cases gives the tool arguments, an input and an environment, and checks its exit
status, its whole standard output and a piece of its standard error. Then random small
families, in both input forms, are compared with a brute force here: the verdict, on YES
the named pair (it must cross) and its three witnesses, on NO the whole --tree outline
(the parent of every set). A large file, read in parts at once, must answer as the same
bytes read as a stream. NAMED_SEED and NAMED_COUNT change the random families.
CASE=text runs only the checks whose name holds it; the report is tests/harness.py's.
"""
import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
EXAMPLES = os.path.join(HERE, "..", "examples", "named-sets")
SCRATCH = tempfile.mkdtemp(prefix="named-test-")
REPORT = harness.Report()


def script(name, body):
    """A stand-in for laminar in the scratch folder."""
    path = os.path.join(SCRATCH, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return path


def data(name, text):
    path = os.path.join(SCRATCH, name)
    with open(path, "wb") as f:
        f.write(text)
    return path


CROSSING = b"""# two packages share a folder
libc6:amd64: / /lib /lib/libc.so.6
empty:
coreutils: / /bin /bin/ls /bin/ls

base-files: /etc /etc/hostname
"""
CROSSED = b"""YES: coreutils and libc6:amd64 cross
  in both:             /
  only in coreutils:   /bin
  only in libc6:amd64: /lib
"""
# Equal sets (b and c, d and e), several roots, and an empty set, which meets no set: a root.
NESTED = b"a: 1 2 3 4\nb: 1 2\nc: 2 1\nd: 5\ne: 5\nf: 3\ng:\nh: 6 7\n"
TREE = b"""NO: no two of the 8 sets cross (every two are disjoint or nested)
a (4)
  c (2)
    b (2)
  f (1)
e (1)
  d (1)
g (0)
h (2)
"""
DOT = b"""digraph laminar {
  // NO: no two of the 8 sets cross (every two are disjoint or nested)
  "a" [label="a (4)"];
  "b" [label="b (2)"];
  "c" [label="c (2)"];
  "d" [label="d (1)"];
  "e" [label="e (1)"];
  "f" [label="f (1)"];
  "g" [label="g (0)"];
  "h" [label="h (2)"];
  "a" -> "c";
  "c" -> "b";
  "a" -> "f";
  "e" -> "d";
}
"""
QUOTED = b'say "hi": 1 2\nback\\slash: 2 3\n'
DOT_CROSSING = b"""digraph laminar {
  // YES: back\\\\slash and say "hi" cross
  label="YES: back\\\\\\\\slash and say \\"hi\\" cross";
  node [color=red];
  "back\\\\\\\\slash" [label="back\\\\\\\\slash (2)\\nonly here: 3"];
  "say \\"hi\\"" [label="say \\"hi\\" (2)\\nonly here: 1"];
  "back\\\\\\\\slash" -> "say \\"hi\\"" [dir=none, color=red, label="in both: 2"];
}
"""
# Paths with spaces, as --pairs takes them: two disjoint folders.
SPACES = b"/a\t/a/My file.txt\n/b\t/b/Other file.txt\n"
# A control byte and a byte that is not UTF-8 in names, UTF-8 and a backslash in elements.
ESCAPED = b"t\x1b[2Jx: caf\xc3\xa9 a\\b\nbad\xff: a\\b z\n"
ESCAPED_OUT = b"""YES: bad\\xff and t\\x1b[2Jx cross
  in both:           a\\\\b
  only in bad\\xff:   z
  only in t\\x1b[2Jx: caf\xc3\xa9
"""
BIG = b"one: " + b" ".join(b"e%d" % i for i in range(300000)) + b"\n"  # an owner table over 1 MB

NO2 = b"NO: no two of the 2 sets cross (every two are disjoint or nested)\n"
LINE = "does not start with a name and a colon"


def cases(prog):
    echo = "/bin/echo"
    return [
        # (name, arguments, standard input, environment, status, standard output, piece of stderr)
        ("a crossing by name, a witness from each side", [], CROSSING, {}, 0, CROSSED, ""),
        ("the same from a file and from -", [data("crossing.txt", CROSSING)], b"", {}, 0, CROSSED, ""),
        ("- is standard input", ["-"], CROSSING, {}, 0, CROSSED, ""),
        ("paths with spaces in --pairs", ["--pairs"], SPACES, {}, 0, NO2, ""),
        ("the line form cuts at spaces", [], b"/a: /a/My file.txt\n/b: /b/Other file.txt\n", {}, 0,
         b"YES: /b and /a cross\n  in both:    file.txt\n  only in /b: /b/Other\n  only in /a: /a/My\n", ""),
        ("a set's pairs need not be adjacent; a repeat counts once", ["--pairs", "--tree"],
         b"a\tx\nb\tx\na\ty y\na\tx\n", {}, 0, b"NO: no two of the 2 sets cross (every two are disjoint or nested)\n"
         b"a (2)\n  b (1)\n", ""),
        ("NAME<TAB> alone is an empty set", ["--pairs", "--tree"], b"a\t\nb\tx\n", {}, 0,
         NO2 + b"a (0)\nb (1)\n", ""),
        ("a lone CR is part of the line, a CRLF end loses its CR", ["--tree"], b"a\rb: x\r\nc: x y\r\n", {}, 0,
         NO2 + b"c (2)\n  a\\x0db (1)\n", ""),
        ("a lone CR does not count as a line", [], b"a: 1\rb: 2\nc 3\n", {}, 1, b"", f"line 2 {LINE}"),
        ("a form feed and a vertical tab are parts of elements", [], b"a: x\x0cy\nb: x y\x0bz\n", {}, 0, NO2, ""),
        ("control bytes and bad UTF-8 escaped, UTF-8 kept", [], ESCAPED, {}, 0, ESCAPED_OUT, ""),
        ("--tree: equal sets, an empty set, several roots", ["--tree"], NESTED, {}, 0, TREE, ""),
        ("--dot: the forest", ["--dot"], NESTED, {}, 0, DOT, ""),
        ("--dot on YES: the two sets, quotes and backslashes escaped", ["--dot"], QUOTED, {}, 0, DOT_CROSSING, ""),
        ("--tree on YES is the crossing report", ["--tree"], CROSSING, {}, 0, CROSSED, ""),
        ("no sets at all", [], b"\n# nothing\n", {}, 0,
         b"NO: no two of the 0 sets cross (every two are disjoint or nested)\n", ""),
        ("--help", ["--help"], b"", {}, 0, None, ""),
        ("a line without a name", [], b"a: 1\n1 2 3\n", {}, 1, b"", f"line 2 {LINE}"),
        ("an empty name", [], b" : 1 2\n", {}, 1, b"", f"line 1 {LINE}"),
        ("a name used twice comes before a later bad line", [], b"a: 1\nb: 2\na: 3\nbad\n", {}, 1, b"",
         "laminar-named: line 3 names 'a' again (first on line 1)\n"),
        ("a pair without a tab", ["--pairs"], b"a\tx\nb x\n", {}, 1, b"", "line 2 has no tab"),
        ("a pair without a name", ["--pairs"], b"\tx\n", {}, 1, b"", "line 1 has an empty name"),
        ("a file that is not there", ["/nonexistent/sets.txt"], b"", {}, 1, b"",
         "cannot read /nonexistent/sets.txt: No such file or directory"),
        ("a folder", [SCRATCH], b"", {}, 1, b"", "Is a directory"),
        ("an unknown option", ["--bogus"], b"", {}, 2, b"", "unknown option '--bogus' (see --help)\n"),
        ("two files", ["a", "b"], b"", {}, 2, b"", "one FILE at most"),
        ("--tree with --dot", ["--tree", "--dot"], b"", {}, 2, b"", "do not go together"),
        ("-- ends the options", ["--", "--help"], b"", {}, 1, b"", "cannot read --help: No such file"),
        ("LAMINAR not there", [], CROSSING, {"LAMINAR": "./no-such"}, 1, b"",
         "laminar-named: cannot run ./no-such: No such file or directory\n"),
        ("LAMINAR not executable", [], CROSSING, {"LAMINAR": data("plain", b"")}, 1, b"", "Permission denied"),
        ("LAMINAR prints something else", [], CROSSING, {"LAMINAR": echo}, 1, b"",
         "/bin/echo answered '\\x0a', not YES and two sets of 1..4, nor NO"),
        ("LAMINAR names sets that do not cross", [], CROSSING, {"LAMINAR": script("yes", "echo YES; echo 1 4")}, 1,
         b"", "laminar says libc6:amd64 and base-files cross, but they do not"),
        ("LAMINAR says NO on a crossing", [], CROSSING, {"LAMINAR": script("no", "cat >/dev/null; echo NO")}, 1,
         b"", "laminar says NO, but coreutils and libc6:amd64 cross"),
        ("LAMINAR dies by a signal", [], CROSSING, {"LAMINAR": script("killed", "kill -9 $$")}, 1, b"",
         "laminar was killed by signal 9 (SIGKILL)"),
        ("LAMINAR fails without a line", [], CROSSING, {"LAMINAR": script("false", "exit 3")}, 1, b"",
         "laminar ended with status 3"),
        ("laminar's own line is passed on", [], BIG, {"ASAN_OPTIONS": "max_allocation_size_mb=1", "LAMINAR": prog},
         1, b"", "laminar: out of memory\n"),
        ("the README's packages", [os.path.join(EXAMPLES, "packages.txt")], b"", {}, 0,
         b"YES: hostname and strace cross\n  in both:          /usr\n  only in hostname: /bin\n"
         b"  only in strace:   /usr/bin\n", ""),
        ("the README's folders", [os.path.join(EXAMPLES, "directories.txt")], b"", {}, 0,
         b"NO: no two of the 12 sets cross (every two are disjoint or nested)\n", ""),
    ]


def run(args, stdin=b"", env=None, prog=None, **kw):
    env = {k: v for k, v in os.environ.items() if k != "LAMINAR"} | {"LAMINAR": prog} | (env or {})
    return subprocess.run([sys.executable, TOOL] + args, input=stdin, capture_output=True, timeout=120, env=env, **kw)


def table(prog):
    for name, args, stdin, env, status, out, err in cases(prog):
        if not REPORT.wanted(name):
            continue
        r = run(args, stdin, env, prog)
        if out is None:  # --help: usage on standard output
            ok = r.returncode == status and r.stdout.startswith(b"usage: laminar-named") and not r.stderr
        else:
            ok = (r.returncode, r.stdout) == (status, out) and err.encode() in r.stderr and (err or not r.stderr)
            ok = ok and (status == 0 or r.stderr.count(b"\n") == 1)  # a failure is one line
        REPORT.check(name, ok, f"  want: {status} {out!r} stderr with {err!r}\n"
                               f"  got:  {r.returncode} {r.stdout!r} {r.stderr!r}")


def streams(prog):
    """A closed standard output, and one whose reader has left."""
    with subprocess.Popen([sys.executable, TOOL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=os.environ | {"LAMINAR": prog}) as p:
        p.stdout.close()  # nothing reads it: the answer meets a broken pipe
        _, err = p.communicate(CROSSING, timeout=120)
        REPORT.check("a reader that left: SIGPIPE and nothing said", p.returncode == -signal.SIGPIPE and not err,
                     f"  status {p.returncode}, stderr {err!r}")
    r = subprocess.run([sys.executable, TOOL], input=CROSSING, stderr=subprocess.PIPE, timeout=120,
                       env=os.environ | {"LAMINAR": prog}, preexec_fn=lambda: os.close(1))
    want = b"laminar-named: cannot write the answer: Bad file descriptor\n"
    REPORT.check("a closed standard output", r.returncode == 1 and r.stderr == want,
                 f"  status {r.returncode}, stderr {r.stderr!r}, want 1 and {want!r}")


def dot_renders(prog):
    """Graphviz reads what --dot writes, on both answers."""
    for stdin in (NESTED, QUOTED, ESCAPED):
        name = f"dot reads --dot on {stdin[:20]!r}"
        if not shutil.which("dot"):
            REPORT.skip(name, "dot not found (install graphviz)")
            continue
        r = run(["--dot"], stdin, prog=prog)
        d = subprocess.run(["dot", "-Tsvg"], input=r.stdout, capture_output=True, timeout=120)
        REPORT.check(name, not (d.returncode or d.stderr), "  " + d.stderr.decode(errors="replace").strip())


def family(rng):
    """A random small family: names, sets as lists in input order (repeats and all)."""
    u = [f"e{i}" for i in range(rng.randint(1, 6))]
    n = rng.randint(0, 7)
    if rng.random() < 0.5:  # laminar: each set inside an earlier one, or apart
        sets = []
        for _ in range(n):
            base = set(rng.choice(sets)) if sets and rng.random() < 0.7 else set(u)
            sets.append(rng.sample(sorted(base), rng.randint(0, len(base))))
            if sets[-1] and rng.random() < 0.3:
                sets[-1].append(rng.choice(sets[-1]))  # a repeat
    else:
        sets = [rng.choices(u, k=rng.randint(0, 5)) for _ in range(n)]
    if sets and rng.random() < 0.3:
        sets.insert(rng.randrange(len(sets) + 1), list(rng.choice(sets)))  # an equal set
    return [f"s{i}" for i in range(len(sets))], sets


def expected(names, sets, first, out):
    """What the tool must print for this family, given the pair (if any) it named; first is
    each element's place of first appearance in the input. A set's parent is the first set
    after it in (size, input position) order that holds it; an empty set is a root."""
    S = [set(s) for s in sets]
    crossing = {(i, j) for i in range(len(S)) for j in range(len(S))
                if S[i] & S[j] and not S[i] <= S[j] and not S[j] <= S[i]}
    if not crossing:
        order = sorted(range(len(S)), key=lambda i: (len(S[i]), i))
        parent = {i: next((j for j in order[k + 1:] if S[i] <= S[j]), None) if S[i] else None
                  for k, i in enumerate(order)}
        lines = [f"NO: no two of the {len(S)} sets cross (every two are disjoint or nested)"]

        def walk(i, d):
            lines.append(f"{'  ' * d}{names[i]} ({len(S[i])})")
            for c in range(len(S)):
                if parent[c] == i:
                    walk(c, d + 1)

        for i in range(len(S)):
            if parent[i] is None:
                walk(i, 0)
        return "\n".join(lines) + "\n"
    head = out.split("\n", 1)[0].split()
    if len(head) != 5 or head[0] != "YES:" or head[1] not in names or head[3] not in names:
        return "a YES report"
    a, b = names.index(head[1]), names.index(head[3])
    if (a, b) not in crossing:
        return f"a crossing pair, not {head[1]} and {head[3]}"
    both = min(S[a] & S[b], key=first.get)
    only_a, only_b = min(S[a] - S[b], key=first.get), min(S[b] - S[a], key=first.get)
    w = max(len(names[a]), len(names[b])) + 9
    return f"YES: {names[a]} and {names[b]} cross\n" + "".join(
        f"  {k + ':':{w}} {x}\n" for k, x in (("in both", both), (f"only in {names[a]}", only_a),
                                              (f"only in {names[b]}", only_b)))


def stress(prog):
    seed, n = int(os.environ.get("NAMED_SEED", "1")), int(os.environ.get("NAMED_COUNT", "300"))
    rng = random.Random(seed)
    jobs = []
    for k in range(n):
        names, sets = family(rng)
        if rng.random() < 0.5:  # --pairs: a set's lines spread out, elements with spaces
            rows = [(nm, "x " + x) for nm, s in zip(names, sets) for x in s] + [(nm, "") for nm in names]
            rng.shuffle(rows)
            names = list(dict.fromkeys(nm for nm, _ in rows))
            sets = [[x for nm, x in rows if nm == name and x] for name in names]
            order = [x for _, x in rows if x]
            jobs.append((k, ["--pairs"], "".join(f"{nm}\t{x}\n" for nm, x in rows), names, sets, order))
        else:
            text = "".join(f"{nm}: {' '.join(s)}\n" for nm, s in zip(names, sets))
            jobs.append((k, [], text, names, sets, [x for s in sets for x in s]))

    def check(job):
        k, args, text, names, sets, order = job
        r = run(["--tree"] + args, text.encode(), prog=prog)
        out = r.stdout.decode()
        first = {}
        for x in order:
            first.setdefault(x, len(first))
        want = expected(names, sets, first, out)
        if r.returncode != 0 or out != want:
            return f"NAMED_SEED={seed}, family {k}: status {r.returncode} {r.stderr!r}\n" \
                   f"input:\n{text}got:\n{out}want:\n{want}"
        return None

    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        bad = [r for r in pool.map(check, jobs) if r]
    REPORT.check(f"stress: {n} random families (NAMED_SEED={seed})", not bad,
                 f"  {len(bad)} wrong; the first:\n" + "\n".join(bad[:3]))


def parts(prog):
    """A file large enough to be read in parts at once answers as the same bytes read as a
    stream, with the elements, a crossing, a name used twice or a bad line in a later part."""
    pad = "p" * 40  # long elements: the bytes for parts, few elements for laminar
    rows = [f"d{i}_{j}: " + " ".join(f"{pad}{i}x{k}" for k in range(j * 4, j * 4 + 4))
            for i in range(400) for j in range(32)]
    rows += [f"top{i}: " + " ".join(f"{pad}{i}x{k}" for k in range(128)) for i in range(400)]
    text = ("\n".join(rows) + "\n").encode()
    for name, extra in (("laminar", b""), ("crossing", f"late: {pad}0x0 new\n".encode()),
                        ("twice", b"d5_3: x\n"), ("bad", b"no colon here\n")):
        path = data("parts.txt", text + extra)
        a, b = ((r.returncode, r.stdout, r.stderr) for r in (run(["--tree", path], prog=prog),
                                                             run(["--tree"], text + extra, prog=prog)))
        REPORT.check(f"read in parts as a stream: {name}",
                     a == b and (name == "laminar") == (a[0] == 0 and a[1].startswith(b"NO")),
                     f"  in parts {a[0]} {a[1][:100]!r} {a[2]!r}, as a stream {b[0]} {b[1][:100]!r} {b[2]!r}")
    if len(os.sched_getaffinity(0)) < 2:
        print("note: one CPU here, so the file was read in one part too")


def main(prog):
    try:
        for part in table, streams, dot_renders, stress, parts:
            part(prog)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    REPORT.finish()


if __name__ == "__main__":
    harness.main(main, "PROGRAM", (1, 1))
