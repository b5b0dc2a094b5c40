#!/usr/bin/env python3
"""How the program meets its surroundings: standard streams that fail, block or never end,
SIGPIPE, a file-size limit, memory running out part-way, and the sanitizer defaults it builds in.

Usage: process.py PROGRAM
Each check sets up the streams, signals or limits it names and compares the exact status,
stdout and stderr (status -N: killed by signal N); a failure prints both sides. The leak-check
default needs strace or gdb and ptrace, else it is skipped with its reason. About 8 s, most of
it the memory sweep, whose runs go in parallel.
"""
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

TIMEOUT = 10  # seconds; a run still going then is killed and fails its check

EXAMPLE = b"3 4\n2 1 2\n1 2\n2 2 3\n"
TRACE = (b"[n, m, input]: 3; 4; {(0, {0,1}),(1, {1}),(2, {1,2})}; \n"
         b"[input]: {(1, {1}),(0, {0,1}),(2, {1,2})}; \n"
         b"[i, prev, cnt, ssize(input[prev].second)]: 2; 1; 1; 2; \n")
YES = dict(status=0, out=b"YES\n3 1\n", err=TRACE)
NO_INSTANCE = b"1 1\n1 1\n"
NO_TRACE = b"[n, m, input]: 1; 1; {(0, {0})}; \n[input]: {(0, {0})}; \n"
OOM = b"laminar: out of memory\n"
SANITIZER = re.compile(rb"==\d+==[^\n]*\n")  # its lines may land anywhere, even inside a trace line


def singles(n):  # n copies of {1}: NO after a long trace
    return b"%d 1\n" % n + b"1 1\n" * n


def first_line(n):  # the first trace line of singles(n)
    return b"[n, m, input]: %d; 1; {" % n + b",".join(b"(%d, {0})" % i for i in range(n)) + b"}; \n"


def error(line):  # status 1, nothing on stdout, the line alone on stderr
    return dict(status=1, out=b"", err=b"laminar: " + line.encode() + b"\n")


def unwritten(reason, trace=TRACE):  # the verdict could not be written: status 1, the trace, the reason
    return dict(status=1, err=trace + b"laminar: cannot write the verdict: " + reason.encode() + b"\n")


def asan(*opts):  # the runner sets detect_leaks=1; a run that sets its own options keeps it
    return dict(os.environ, ASAN_OPTIONS=":".join(("detect_leaks=1",) + opts))


class Has:  # stands for any bytes holding every part
    def __init__(self, *parts):
        self.parts = parts

    def __eq__(self, got):
        return isinstance(got, bytes) and all(p in got for p in self.parts)

    def __repr__(self):
        return "bytes holding " + " and ".join(map(repr, self.parts))


class Under:  # stands for any number below the bound
    def __init__(self, bound):
        self.bound = bound

    def __eq__(self, got):
        return got < self.bound

    def __repr__(self):
        return f"under {self.bound}"


def run(stdin=b"", out=None, err=None, env=None, pre=None, feed=None, argv=None):
    """One run. stdin is bytes or an open file or fd; out and err default to files whose bytes
    come back (None when given a target). feed(p) runs beside it, e.g. to close the parent's copy
    of a pipe end. Returns status, out, err and the CPU seconds it used."""
    with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e:
        if isinstance(stdin, bytes):
            i.write(stdin)
            i.seek(0)
            stdin = i
        p = subprocess.Popen(argv or [PROG], stdin=stdin, stdout=o if out is None else out,
                             stderr=e if err is None else err, env=env, preexec_fn=pre, start_new_session=True)
        helper = threading.Thread(target=feed or (lambda p: None), args=(p,))
        helper.start()
        timer = threading.Timer(TIMEOUT, os.killpg, (p.pid, signal.SIGKILL))  # any children too
        timer.start()
        _, status, use = os.wait4(p.pid, 0)
        fired = not timer.is_alive()
        timer.cancel()
        timer.join()
        helper.join()
        p.returncode = status = os.waitstatus_to_exitcode(status)
        o.seek(0)
        e.seek(0)
        return dict(status=f"killed after {TIMEOUT} s" if fired else status, out=o.read() if out is None else None,
                    err=e.read() if err is None else None, cpu=use.ru_utime + use.ru_stime)


passed = failed = 0


def tally(name, ok, detail=""):
    global passed, failed
    passed += ok
    failed += not ok
    print(f"{'ok  ' if ok else 'FAIL'} {name}" + (detail if not ok else ""))


def expect(name, got, want):
    bad = [k for k in want if not want[k] == got[k]]
    tally(name, not bad, "".join(f"\n  {k}: want {want[k]!r}\n  {' ' * len(k)}   got {got[k]!r}" for k in bad))


# stdin

def hung_up_terminal():
    master, slave = pty.openpty()

    def hang_up(p):
        os.close(slave)
        # The read must be waiting when the master goes: a read begun after it sees end of file.
        for _ in range(TIMEOUT * 100):
            try:
                with open(f"/proc/{p.pid}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "S":
                        break
            except OSError:
                break
            time.sleep(0.01)
        os.close(master)
    return run(slave, feed=hang_up)


def nonblocking_pipe():  # written in two parts, the first ending inside a token
    r, w = os.pipe()
    os.set_blocking(r, False)

    def write(p):
        os.close(r)
        try:
            for part in EXAMPLE[:9], EXAMPLE[9:]:
                time.sleep(0.3)
                os.write(w, part)
        except BrokenPipeError:  # it did not wait
            pass
        os.close(w)
    return run(r, feed=write)


def endless_letters():
    r, w = os.pipe()

    def write(p):
        os.close(r)
        try:
            while True:
                os.write(w, b"a" * 65536)
        except BrokenPipeError:  # the program has gone
            pass
        os.close(w)
    return run(r, feed=write)


# stdout

def to_gone_reader(**kw):  # stdout a pipe whose read end is closed
    r, w = os.pipe()
    os.close(r)
    return run(EXAMPLE, out=w, feed=lambda p: os.close(w), **kw)


def one_pipe():
    r = subprocess.run([PROG], input=EXAMPLE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    return dict(status=r.returncode, out=r.stdout)


# stderr

BIG = singles(20000)  # a trace of about 500 kB


def stderr_reader_leaves():  # it reads the first 100 bytes, then closes its end
    r, w = os.pipe()
    head = []

    def read(p):
        os.close(w)
        b = b""
        while len(b) < 100 and (c := os.read(r, 100 - len(b))):
            b += c
        head.append(b)
        os.close(r)
    return dict(run(BIG, err=w, feed=read), err=head[0])


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def close(fd):
    return lambda: os.close(fd)


def file_size_limit():
    resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 1024, 100 * 1024))


def streams():
    full = open("/dev/full", "wb")
    folder = os.open(".", os.O_RDONLY)
    nuls = "'" + r"\x00" * 24 + "...'"
    for name, got, want in [
        ("stdin a directory", lambda: run(folder), error("cannot read standard input: Is a directory")),
        ("stdin closed", lambda: run(pre=close(0)), error("cannot read standard input: Bad file descriptor")),
        ("stdin a terminal whose master has gone", hung_up_terminal,
         error("cannot read standard input: Input/output error")),
        # Waited for, not spun on: the CPU it takes is far below the 0.6 s the input takes to come.
        ("stdin a non-blocking pipe, written in two parts", nonblocking_pipe, dict(YES, cpu=Under(0.3))),
        ("stdin /dev/zero", lambda: run(open("/dev/zero", "rb")),
         error(f"the number of sets is {nuls}, not an integer")),
        ("stdin endless letters", endless_letters,
         error("the number of sets is '" + "a" * 24 + "...', not an integer")),
        ("stdout /dev/full, YES", lambda: run(EXAMPLE, out=full), unwritten("No space left on device")),
        ("stdout /dev/full, NO", lambda: run(NO_INSTANCE, out=full), unwritten("No space left on device", NO_TRACE)),
        ("stdout closed", lambda: run(EXAMPLE, pre=close(1)), dict(unwritten("Bad file descriptor"), out=b"")),
        ("stdout reader gone, SIGPIPE default: killed by it", to_gone_reader, dict(status=-signal.SIGPIPE, err=TRACE)),
        ("stdout reader gone, SIGPIPE ignored", lambda: to_gone_reader(pre=ignore_sigpipe), unwritten("Broken pipe")),
        ("stdout and stderr on one pipe: the trace first", one_pipe, dict(status=0, out=TRACE + YES["out"])),
        ("stderr reader leaves after 100 bytes", stderr_reader_leaves,
         dict(status=0, out=b"NO\n", err=first_line(20000)[:100])),
        # The trace is cut at the limit, the verdict (on stdout, 3 bytes) still comes.
        ("stderr to a file, file size limit 100 kB", lambda: run(BIG, pre=file_size_limit),
         dict(status=0, out=b"NO\n", err=first_line(20000)[:100 * 1024])),
        ("stderr closed", lambda: run(EXAMPLE, pre=close(2)), dict(status=0, out=YES["out"])),
        ("stderr /dev/full", lambda: run(EXAMPLE, err=full), dict(status=0, out=YES["out"])),
    ]:
        expect(name, got(), want)


# Memory running out part-way. The sanitizer's soft RSS limit, checked every 100 ms, makes
# allocations fail from then on; each run must still end with the verdict, or with the error
# line last, any trace line it cut ended first. The limits follow the peak of a run without one,
# so they fit this machine's sanitizer. 8 MB of spaces up front keep the reading going past the
# first check, so a limit of 1 MB runs out before the trace; the trace's copies of the sets take
# the middle ones out in the middle of a line. Each of those three endings must be seen.
SWEEP = b"10000 1\n" + b" " * 8_000_000 + b"1 1\n" * 10000


def ending(got, trace):
    """How a run under a memory limit ended, or None if it broke the contract."""
    said = SANITIZER.sub(b"", got["err"])
    if got["status"] == 0:
        return "complete" if got["out"] == b"NO\n" and said == trace else None
    head = said[:-len(OOM)]
    if (got["status"], got["out"]) != (1, b"") or not got["err"].endswith(OOM) or not said.endswith(OOM) \
            or got["err"][-len(OOM) - 1:-len(OOM)] not in (b"", b"\n") \
            or head and not (head.endswith(b"\n") and trace.startswith(head[:-1])):
        return None
    if not head:
        return "out of memory before the trace"
    # A line cut short was ended where the trace goes on.
    return "out of memory between trace lines" if trace.startswith(head) else "out of memory inside a trace line"


def high_water(pid):
    """The peak resident MB of a running process, as last seen before it ends. wait4's figure
    will not do: it counts the Python process it was forked from."""
    mb = 0
    while True:
        try:
            with open(f"/proc/{pid}/status") as f:
                mb = int(re.search(r"^VmHWM:\s*(\d+)", f.read(), re.M)[1]) // 1024
        except (OSError, TypeError):  # gone, or a zombie without memory
            return mb
        time.sleep(0.005)


def memory_sweep():
    with tempfile.NamedTemporaryFile() as f:
        f.write(SWEEP)
        f.flush()

        def one(limit):
            with open(f.name, "rb") as i:
                return run(i, env=asan(f"soft_rss_limit_mb={limit}") if limit else asan())
        peak = []
        with open(f.name, "rb") as i:
            free = run(i, env=asan(), feed=lambda p: peak.append(high_water(p.pid)))
        trace = SANITIZER.sub(b"", free["err"])
        expect("memory unlimited: the sweep's instance", dict(free, err=trace[:len(first_line(10000))]),
               dict(status=0, out=b"NO\n", err=first_line(10000)))
        limits = sorted({1, 2 * peak[0]} | {peak[0] * k // 20 for k in range(8, 21)})
        with ThreadPoolExecutor(os.cpu_count()) as pool:
            runs = list(pool.map(one, limits))
    ends = []
    for limit, got in zip(limits, runs):
        ends.append(ending(got, trace))
        tally(f"memory limit {limit} MB: {ends[-1] or 'broke the contract'}", ends[-1] is not None,
              f"\n  want status 0 and NO, or status 1, empty stdout, stderr ending in {OOM!r} after a line feed"
              f"\n   got status {got['status']}, stdout {got['out']!r}, stderr ending {got['err'][-300:]!r}")
    want = {"complete", "out of memory before the trace", "out of memory inside a trace line"}
    tally("memory sweep: each ending seen", want <= set(ends), f"\n  want {sorted(want)}\n   got {sorted(map(str, ends))}")


# Sanitizer defaults the program builds in, each shown without changing it.

def tracer():
    """A command prefix that runs the program under ptrace and a parser of its status, or the
    reason there is none."""
    if shutil.which("strace"):
        argv, status = ["strace", "-f", "-o", "/dev/null"], lambda got: got["status"]
    elif shutil.which("gdb"):
        def status(got):  # the exit code, else the signal as a negative number
            code = re.search(rb"^\$1 = (\d+)$", got["out"], re.M)
            sig = re.search(rb"^\$2 = (\d+)$", got["out"], re.M)
            return int(code[1]) if code else -int(sig[1]) if sig else got["out"]
        argv = ["gdb", "-q", "-batch", "-ex", "run", "-ex", "print $_exitcode",
                "-ex", "print $_siginfo.si_signo", "--args"]
    else:
        return None, "neither strace nor gdb is installed"
    probe = run(argv=argv + [shutil.which("true")])
    if status(probe) != 0:
        return None, f"{argv[0]} cannot trace here: " + (probe["err"] or probe["out"]).decode(errors="replace").strip()[-200:]
    return argv, status


def sanitizer_defaults():
    # A user's ASAN_OPTIONS overrides the built-in allocator_may_return_null=1, and the
    # built-in abort_on_error=1 makes the report end in SIGABRT, as other checks do.
    distinct = b"1 400000\n400000 " + b" ".join(b"%d" % x for x in range(1, 400001)) + b"\n"
    expect("allocation over max_allocation_size_mb, allocator_may_return_null=0: abort",
           run(distinct, env=asan("allocator_may_return_null=0", "max_allocation_size_mb=1")),
           dict(status=-signal.SIGABRT, out=b"", err=Has(b"requested allocation size ", b"exceeds maximum supported size")))

    # The leak check, which cannot run under ptrace, is off unless asked for.
    argv, status = tracer()
    if argv is None:
        print(f"skip leak check off by default: {status}")
        return
    plain = {k: v for k, v in os.environ.items() if k != "ASAN_OPTIONS"}
    got = run(EXAMPLE, argv=argv + [PROG], env=plain)
    expect(f"leak check off by default: status 0 under {argv[0]}", dict(status=status(got)), dict(status=0))
    got = run(EXAMPLE, argv=argv + [PROG], env=asan())
    expect(f"detect_leaks=1 under {argv[0]}: LeakSanitizer fails, SIGABRT", dict(got, status=status(got)),
           dict(status=-signal.SIGABRT, err=Has(b"LeakSanitizer has encountered a fatal error")))


def main():
    global PROG
    PROG = os.path.abspath(sys.argv[1])
    streams()
    memory_sweep()
    sanitizer_defaults()
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
