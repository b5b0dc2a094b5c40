"""Running the program and reporting on it, shared by every test script and the fuzz replay.

    def body(prog):                    # a script's checks, given its arguments
        report = Report()              # reads CASE: only checks whose name holds it count
        if report.wanted(*names): ...  # so a script can skip the runs of the checks left out
        got = run([prog], EXAMPLE)     # dict(status, out, err), out and err bytes (str if text)
        report.expect(name, got, dict(status=0, out=b"NO\\n"))  # each key that differs, as a diff
        report.table([(name, lambda: run(...), want), ...])   # expect() on each row CASE selects
        report.check(name, ok, detail)  # "ok   NAME", or "FAIL NAME" and the detail below it
        report.skip(name, reason)       # something this machine lacks: "skip NAME: REASON"
        raise Skip(reason)              # the same, from inside a row of table() or attempt()
        report.finish()                 # "N passed, N failed[, N skipped]", then exits
    main(body, "PROGRAM", (1, 1))      # the usage line, and how many arguments body takes

run() kills the run and its process group after TIMEOUT seconds (status "killed after 60 s");
status -N is a kill by signal N. finish() exits 1 if a check failed or none ran at all, SKIP
(77, CTest's SKIP_RETURN_CODE) if one was skipped or CASE left none, and 0 otherwise: a test
that CTest shows as passed checked everything it has. diff(want, got) and show(label, text)
cut what they print to a readable size, a long line to the part around its first difference.
main() turns a wrong command line or an error in the script itself into one line. EXAMPLE is
examples/crossing.txt, with the verdict and trace the program gives on it.
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import traceback

TIMEOUT = 60  # seconds; a run still going then is killed and fails its check
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/lib/ is in it
SKIP = 77
WIDTH = 100  # characters of a line shown
LINES = 6  # lines shown of each side


def run(argv, stdin=b"", out=None, err=None, env=None, pre=None, feed=None, pass_fds=(), timeout=TIMEOUT,
        text=False, sweep=False):
    """One run, killed with its process group after timeout seconds. stdin is bytes or an open
    file or fd; out and err default to files whose bytes come back (None when given a target;
    err=subprocess.STDOUT sends it to out), decoded when text is true. feed(p) runs beside it,
    e.g. to close the parent's copy of a pipe end. With sweep, what the run left in its process
    group is killed when it ends (a browser's helpers). Returns dict(status, out, err): status -N
    is a kill by signal N, "killed after T s" one by the timeout."""
    with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e:
        if isinstance(stdin, bytes):
            i.write(stdin)
            i.seek(0)
            stdin = i
        p = subprocess.Popen(argv, stdin=stdin, stdout=o if out is None else out, stderr=e if err is None else err,
                             env=env, preexec_fn=pre, pass_fds=pass_fds, start_new_session=True)
        helper = threading.Thread(target=feed or (lambda p: None), args=(p,), daemon=True)
        helper.start()
        lock, state = threading.Lock(), dict(ended=False, killed=False)

        def kill():  # its group and any children; never once it has been seen to end
            with lock:
                if not state["ended"]:
                    state["killed"] = True
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
        timer = threading.Timer(timeout, kill)
        timer.daemon = True
        timer.start()
        try:  # not reaped yet, so its process group cannot be reused before the timer knows
            os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
        except BaseException:  # an interrupt: the run is not left behind
            kill()
            raise
        with lock:
            state["ended"] = True
        timer.cancel()
        if sweep:  # before the reap, while the group's number cannot be anyone else's
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        _, status, _ = os.wait4(p.pid, 0)
        helper.join()
        p.returncode = status = os.waitstatus_to_exitcode(status)
        # A kill that came as it ended on its own leaves the status it ended with.
        if state["killed"] and status == -signal.SIGKILL:
            status = f"killed after {timeout} s"
        o.seek(0)
        e.seek(0)
        got = dict(status=status, out=o.read() if out is None else None, err=e.read() if err is None else None)
        return decoded(got) if text else got


def decoded(got):  # a run's dict with its bytes as text
    return {k: v.decode(errors="replace") if isinstance(v, bytes) else v for k, v in got.items()}


def drain(fd):
    """Everything read from fd until end of file; fd is closed then."""
    with open(fd, "rb", buffering=0, closefd=True) as f:
        return b"".join(iter(lambda: f.read(65536), b""))


# ---- the shipped example, and what the program gives on it

with open(os.path.join(ROOT, "examples", "crossing.txt"), "rb") as _f:
    EXAMPLE = _f.read()
EXAMPLE_OUT = b"YES\n3 1\n"
EXAMPLE_TRACE = (b"[n, m, input]: 3; 4; {(0, {0,1}),(1, {1}),(2, {1,2})}; \n"
                 b"[input]: {(1, {1}),(0, {0,1}),(2, {1,2})}; \n"
                 b"[i, prev, cnt, ssize(input[prev].second)]: 2; 1; 1; 2; \n")


# ---- showing texts

def _lines(text):  # [(line, ended by a line feed)]
    parts = text.split("\n" if isinstance(text, str) else b"\n")
    return [(l, True) for l in parts[:-1]] + ([(parts[-1], False)] if parts[-1] else [])


def _clip(line, at=0, width=WIDTH):  # the part of a line around position at
    start = max(0, min(at - width // 3, len(line) - width))
    end = min(len(line), start + width)
    piece = repr(line[start:end])
    if start or end < len(line):
        piece = "..." * bool(start) + piece + "..." * (end < len(line)) + f" ({start + 1}-{end} of {len(line)})"
    return piece


def _count(n, what):
    return f"{n} {what}" + "s" * (n != 1)


def _row(label, line, at=0):
    return f"  {label}| {_clip(line[0], at)}" + ("" if line[1] else "  (no line feed at the end)") + "\n"


def show(label, text, lines=LINES):
    """text (str or bytes) as lines prefixed "label| ", its first few only, each cut to WIDTH."""
    rows = _lines(text)
    if not rows:
        return f"  {label}| (empty)\n"
    unit = "character" if isinstance(text, str) else "byte"
    more = f"  {label}| ... and {_count(len(rows) - lines, 'more line')}, {_count(len(text), unit)} in all\n"
    return "".join(_row(label, r) for r in rows[:lines]) + (more if len(rows) > lines else "")


def diff(want, got, lines=LINES):
    """Where two values differ, cut to size: for texts (both str or both bytes) the line and
    column of the first difference, the two lines before it, and from it on a few lines of
    each side, a long one shown around the first byte that differs; otherwise both reprs."""
    if not (isinstance(want, (str, bytes)) and type(want) is type(got)):
        return f"  want| {_clip(want) if isinstance(want, (str, bytes)) else repr(want)[:2 * WIDTH]}\n" \
               f"   got| {_clip(got) if isinstance(got, (str, bytes)) else repr(got)[:2 * WIDTH]}\n"
    w, g = _lines(want), _lines(got)
    i = next((k for k, (a, b) in enumerate(zip(w, g)) if a != b), min(len(w), len(g)))
    a, b = (w[i][0] if i < len(w) else want[:0]), (g[i][0] if i < len(g) else got[:0])
    col = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    unit = "character" if isinstance(want, str) else "byte"
    text = f"  line {i + 1}, column {col + 1} differs (want {_count(len(w), 'line')}, {_count(len(want), unit)}; " \
           f"got {_count(len(g), 'line')}, {_count(len(got), unit)}):\n"
    text += "".join(_row("    ", r) for r in w[max(0, i - 2):i])
    for label, rows in ("want", w), (" got", g):
        rest = rows[i:i + lines]
        text += "".join(_row(label, r, col if k == 0 else 0) for k, r in enumerate(rest))
        if not rest:
            text += f"  {label}| (no more lines)\n"
        elif len(rows) > i + lines:
            text += f"  {label}| ... and {_count(len(rows) - i - lines, 'more line')}\n"
    return text


# ---- counting checks

class Skip(Exception):
    """A tool or facility a check needs is missing here; the reason is printed as its skip."""


WHAT = dict(out="stdout", err="stderr", status="exit status")  # what each key of a run is, in a failure


class Report:
    def __init__(self):
        self.pick = os.environ.get("CASE", "")
        self.passed = self.failed = self.skipped = 0

    def wanted(self, *names):  # whether CASE selects any of them
        return any(self.pick in name for name in names)

    def check(self, name, ok, detail="", note="", quiet=False):
        """Counts a check that CASE selects and prints it, the note after its name (not matched
        by CASE) and the detail of a failure on the lines after; quiet prints no pass."""
        if not self.wanted(name):
            return ok
        self.passed += bool(ok)
        self.failed += not ok
        if not ok:
            print(f"FAIL {name}{note}" + ("\n" + detail.rstrip("\n") if detail else ""), flush=True)
        elif not quiet:
            print(f"ok   {name}{note}", flush=True)
        return ok

    def expect(self, name, got, want, note="", head="", what=None):
        """A check that every key of want is equal in got; each one that is not, as a diff
        headed by what it is (WHAT, or what), after head."""
        bad = [k for k in want if not want[k] == got[k]]
        what = WHAT | (what or {})
        return self.check(name, not bad, head + "".join(f"  {what.get(k, k)}:\n" + diff(want[k], got[k]) for k in bad),
                          note)

    def attempt(self, name, check):
        """check() if CASE selects name; a Skip it raises is name's skip."""
        if self.wanted(name):
            try:
                check()
            except Skip as e:
                self.skip(name, e)

    def table(self, rows):
        """(name, the run, what it must give): expect() on each row CASE selects, or its skip."""
        for name, got, want in rows:
            self.attempt(name, lambda: self.expect(name, got(), want))

    def skip(self, name, reason):
        if self.wanted(name):
            self.skipped += 1
            print(f"skip {name}: {reason}", flush=True)

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed" + (f", {self.skipped} skipped" if self.skipped else ""))
        if not (self.passed or self.failed or self.skipped):
            if self.pick:
                print(f"no check here has a name holding CASE={self.pick!r}")
                sys.exit(SKIP)
            print("no check ran")
            sys.exit(1)
        sys.exit(1 if self.failed else SKIP if self.skipped else 0)


class Terminated(BaseException):
    """SIGTERM, raised where the script is, so that its cleanups run."""


def main(body, usage, nargs):
    """Runs body(*args) with the nargs first arguments after checking their count, and ends
    with one line on a wrong command line, an interrupt or an error in the script itself."""
    name = os.path.basename(sys.argv[0])
    args = sys.argv[1:]
    if not nargs[0] <= len(args) <= nargs[1]:
        print(f"usage: {name} {usage}", file=sys.stderr)
        sys.exit(2)
    def terminated(sig, frame):  # what a test started is stopped on the way out, as for Ctrl-C
        raise Terminated()

    signal.signal(signal.SIGTERM, terminated)
    try:
        body(*args)
    except KeyboardInterrupt:
        print(f"{name}: interrupted", file=sys.stderr)
        sys.exit(130)
    except Terminated:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        print(f"{name}: terminated", file=sys.stderr)
        sys.exit(143)
    except OSError as e:  # a program or file that is not there, say
        print(f"{name}: {e.filename or ''}{': ' * bool(e.filename)}{e.strerror or e}", file=sys.stderr)
        sys.exit(1)
    except Exception as e:  # a fault in the test itself: say where in our scripts, in one line
        frames = traceback.extract_tb(e.__traceback__)
        ours = [f for f in frames if os.path.abspath(f.filename).startswith(ROOT + os.sep)]
        where = (ours or frames)[-1]
        print(f"{name}: {type(e).__name__}: {e} (at {os.path.basename(where.filename)}:{where.lineno})",
              file=sys.stderr)
        sys.exit(1)
