#!/usr/bin/env python3
"""How the program meets its surroundings: standard streams that fail, block or never end,
SIGPIPE, a file-size limit, memory running out part-way, and the sanitizer defaults it builds in.

Usage: process.py PROGRAM SEAM [PART]    (SEAM: the test-only build that refuses the k-th
allocation; PART one of PARTS below, default all; CASE=text runs only the checks whose name
holds that text)
Each check sets up the streams, signals or limits it names and compares the exact status
(-N: killed by signal N), stdout and stderr. A check whose tool is missing (tests/README.md:
/proc/PID/syscall, strace or gdb) is skipped with its reason, and the part exits 77.
Cost: about 10 s, most of it the memory sweeps, whose runs go in parallel.
"""
import fcntl
import os
import pty
import re
import resource
import shutil
import signal
import socket
import sys
import tempfile
import termios
import time
from concurrent.futures import ThreadPoolExecutor

from lib import families, harness, watch

EXAMPLE, TRACE = harness.EXAMPLE, harness.EXAMPLE_TRACE
YES = dict(status=0, out=harness.EXAMPLE_OUT, err=TRACE)
NO_INSTANCE = b"1 1\n1 1\n"
NO_TRACE = b"[n, m, input]: 1; 1; {(0, {0})}; \n[input]: {(0, {0})}; \n"
OOM = b"laminar: out of memory\n"
HINT = (b"laminar: reading the instance from standard input; end it with Ctrl-D, or give a file: "
        b"laminar < FILE (see man laminar)\n")  # stdin a terminal: said before reading
SANITIZER = re.compile(rb"==\d+==[^\n]*\n")  # its lines may land anywhere, even inside a trace line
CPUS = len(os.sched_getaffinity(0))  # the ones this process may run on, not the machine's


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


def laminar(stdin=b"", argv=None, **kw):  # harness.run of PROG unless argv says otherwise
    return harness.run(argv or [PROG], stdin, **kw)


REPORT = harness.Report()
expect, table = REPORT.expect, REPORT.table


# stdin

def terminal():  # (master, slave) of a new pseudo-terminal, or a skip
    try:
        return pty.openpty()
    except OSError as e:
        raise harness.Skip(f"no pseudo-terminal can be opened: {e}")


def hung_up_terminal(controlling=False):  # controlling: the run's controlling terminal too
    watch.syscalls()
    master, slave = terminal()

    def hang_up(p):
        os.close(slave)
        # The read must be waiting when the master goes: a read begun after it sees end of file.
        watch.wait(p.pid, lambda: watch.blocked(p.pid, ("read",), 0))
        os.close(master)
    take = lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)  # in the run's new session
    return laminar(slave, feed=hang_up, pre=take if controlling else None)


def typed_terminal():
    master, slave = terminal()

    def type_in(p):
        os.close(slave)
        os.write(master, EXAMPLE)
    try:
        return laminar(slave, feed=type_in)
    finally:
        os.close(master)


def nonblocking_pipe():  # written in two parts, the first ending inside a token
    watch.syscalls()
    r, w = os.pipe()
    os.set_blocking(r, False)

    def unread():
        n = bytearray(4)
        fcntl.ioctl(r, termios.FIONREAD, n)
        return int.from_bytes(n, sys.byteorder)

    def write(p):
        # Each part goes in once the program has taken what was there and waits in poll: one
        # that spun on the empty pipe instead is never seen waiting, and its run times out.
        for part in EXAMPLE[:9], EXAMPLE[9:]:
            if not watch.wait(p.pid, lambda: unread() == 0 and watch.blocked(p.pid, ("poll", "ppoll"))):
                break
            os.write(w, part)
        os.close(w)
        os.close(r)
    return laminar(r, feed=write)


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
    return laminar(r, feed=write)


def piped(data):  # data through a pipe, whatever of it the program reads
    r, w = os.pipe()

    def write(p):
        os.close(r)
        try:
            with open(w, "wb") as f:
                f.write(data)
        except BrokenPipeError:  # the program has gone
            pass
    return laminar(r, feed=write)


def socket_records(kind, records, argv=None, env=None):
    """stdin one end of a socket pair of this kind, the records sent on the other, then an
    empty one, which ends the input as end of file would."""
    a, b = socket.socketpair(socket.AF_UNIX, kind)

    def send(p):
        b.close()
        try:
            for r in records + [b""]:
                a.send(r)
        except OSError:  # the program has gone
            pass
        a.close()
    return laminar(b.fileno(), argv=argv, env=env, feed=send)


# A record socket gives one record per read and drops what the buffer has no room for: a
# record far past the 8 KiB buffer, then the rest, must read as the same bytes do through a
# pipe. Cut at the buffer, each reads as a NO.
PAST_BUFFER = [
    ("a crossing after the buffer", [b"2 9\n2 1 2\n" + b" " * 100000 + b"2 2 3\n", b"1 2\n"]),
    ("an element split at the record's end", [b"1 9 2 1 " + b" " * 100000 + b"2", b"3 4 5\n"]),
]


def record_sockets():
    for name, records in PAST_BUFFER:
        data = b"".join(records)
        for kind in socket.SOCK_SEQPACKET, socket.SOCK_DGRAM:
            row = f"stdin a {kind.name[5:].lower()} socket, {name}: as through a pipe"
            if REPORT.wanted(row):
                expect(row, socket_records(kind, records), piped(data))
    # The record's buffer is the run's first allocation: refused, the run says so.
    table([("stdin a seqpacket socket, memory refused for the long record's buffer",
            lambda: socket_records(socket.SOCK_SEQPACKET, PAST_BUFFER[0][1], argv=[SEAM],
                                   env=dict(asan(), LAMINAR_FAIL_AT="1")), error("out of memory"))])


# stdout

def gone_reader():  # the write end of a pipe whose read end is closed
    r, w = os.pipe()
    os.close(r)
    return w


def to_gone_reader(**kw):
    w = gone_reader()
    return laminar(EXAMPLE, out=w, feed=lambda p: os.close(w), **kw)


def one_pipe():
    r, w = os.pipe()
    got = []

    def read(p):
        os.close(w)
        got.append(harness.drain(r))
    return dict(laminar(EXAMPLE, out=w, err=w, feed=read), out=got[0])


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
    return dict(laminar(BIG, err=w, feed=read), err=head[0])


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def close(fd):
    return lambda: os.close(fd)


def file_size_limit():
    resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 1024, 100 * 1024))


# full, recovering and scarce outputs

def drained(r, filler, p):  # once the program waits to write, everything it wrote there; r is closed
    watch.wait(p.pid, lambda: watch.blocked(p.pid, ("poll", "ppoll")))
    return harness.drain(r)[filler:]


def full_outputs(stdin):  # stdout and stderr each such a pipe, drained once the program waits
    watch.syscalls()
    (ro, wo, fo), (re_, we, fe) = watch.full_pipe(), watch.full_pipe()
    got = {}

    def drain(p):
        os.close(wo)
        os.close(we)
        with ThreadPoolExecutor(2) as pool:  # each as it comes: the verdict waits for the trace
            got.update(zip(("out", "err"), pool.map(drained, (ro, re_), (fo, fe), (p, p))))
    return dict(laminar(stdin, out=wo, err=we, feed=drain), **got)


def one_full_pipe(stdin):  # both streams on one such pipe
    watch.syscalls()
    r, w, filler = watch.full_pipe()
    got = []

    def drain(p):
        os.close(w)
        got.append(drained(r, filler, p))
    return dict(laminar(stdin, out=w, err=w, feed=drain), out=got[0])


def recovering_stderr():
    """stderr a file that refuses bytes past 100 (a size limit) until the limit is lifted, and
    stdout a full pipe: the trace fails part-way, then the verdict waits; the limit is lifted and
    the pipe's reader leaves. The trace must stay ended, and the reason stand on its own line."""
    watch.syscalls()
    r, w, _ = watch.full_pipe()
    with tempfile.TemporaryFile() as f:
        def pre():
            ignore_sigpipe()  # so the verdict fails with a reason instead of a signal
            resource.setrlimit(resource.RLIMIT_FSIZE, (100, resource.RLIM_INFINITY))

        def lift(p):
            os.close(w)
            if watch.wait(p.pid, lambda: watch.blocked(p.pid, ("poll", "ppoll"))):
                resource.prlimit(p.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY,) * 2)
            os.close(r)
        fd = os.open(f"/proc/self/fd/{f.fileno()}", os.O_WRONLY | os.O_APPEND)  # appends past the lift
        got = laminar(BIG, out=w, err=fd, pre=pre, feed=lift)
        os.close(fd)
        f.seek(0)
        return dict(got, err=f.read())


def cpu_seconds(pid):  # user and system time so far
    f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")


def poll_refused(big_trace):
    """stderr a full non-blocking pipe, and once the program waits there, a descriptor limit
    below 2 so that poll itself is refused; a page is read so that the wait starts afresh.
    The wait must cost no CPU (a spin takes all of it: 2 s in 2 s), then the trace comes whole."""
    watch.syscalls()
    r, w, filler = watch.full_pipe()
    got = {}

    def feed(p):
        os.close(w)
        if watch.wait(p.pid, lambda: watch.blocked(p.pid, ("poll", "ppoll"))):
            limit = resource.prlimit(p.pid, resource.RLIMIT_NOFILE)
            resource.prlimit(p.pid, resource.RLIMIT_NOFILE, (0, limit[1]))
            os.read(r, 4096)
            start = cpu_seconds(p.pid)
            time.sleep(2)  # a spin's cost grows with it; the sound wait's does not
            got["cpu"] = cpu_seconds(p.pid) - start < 0.1
            resource.prlimit(p.pid, resource.RLIMIT_NOFILE, limit)
        got["err"] = harness.drain(r)[filler - 4096:]
    return dict(laminar(BIG, err=w, feed=feed), **got)


def shared_file_cut():
    """Both streams on one file that takes the trace and 3 bytes more: the verdict stops
    after YES, and the reason that follows must start a line of its own. The file refuses
    that line too, so strace shows what was written."""
    if not shutil.which("strace"):
        raise harness.Skip("strace is not installed")
    r, w = os.pipe()
    with tempfile.TemporaryFile() as f:
        def pre():
            resource.setrlimit(resource.RLIMIT_FSIZE, (len(TRACE) + 3, resource.RLIM_INFINITY))
        log = []

        def read(p):
            os.close(w)
            log.append(harness.drain(r))
        got = laminar(EXAMPLE, argv=["strace", "-qq", "-o", f"/dev/fd/{w}", "-e", "trace=write", "-e", "signal=none",
                                 "-s", "100", PROG], out=f, err=f, pre=pre, pass_fds=(w,), feed=read,
                  env=asan("detect_leaks=0"))  # the leak check cannot run under ptrace
        f.seek(0)
        return dict(got, out=f.read(), err=log[0].splitlines()[-2:])


def one_free_descriptor(**kw):
    return laminar(EXAMPLE, pre=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4)), **kw)


def streams():
    full = open("/dev/full", "wb")
    folder = os.open(".", os.O_RDONLY)
    nuls = "'" + r"\x00" * 24 + "...'"
    table([
        ("stdin a directory", lambda: laminar(folder), error("cannot read standard input: Is a directory")),
        ("stdin a directory, an argument given: noted", lambda: laminar(folder, argv=[PROG, "x.txt"]),
         error("cannot read standard input: Is a directory (arguments are ignored: the instance is read from standard input)")),
        ("stdin closed", lambda: laminar(pre=close(0)), error("cannot read standard input: Bad file descriptor")),
        ("stdin a terminal, the example typed in: the hint first", typed_terminal, dict(YES, err=HINT + TRACE)),
        ("stdin /dev/zero", lambda: laminar(open("/dev/zero", "rb")),
         error(f"the number of sets is {nuls}, not an integer")),
        ("stdin endless letters", endless_letters,
         error("the number of sets is '" + "a" * 24 + "...', not an integer")),
        ("stdout /dev/full, YES", lambda: laminar(EXAMPLE, out=full), unwritten("No space left on device")),
        ("stdout /dev/full, NO", lambda: laminar(NO_INSTANCE, out=full), unwritten("No space left on device", NO_TRACE)),
        ("stdout /dev/full, an argument given: no note once read", lambda: laminar(EXAMPLE, argv=[PROG, "x.txt"], out=full),
         unwritten("No space left on device")),
        ("stdout closed", lambda: laminar(EXAMPLE, pre=close(1)), dict(unwritten("Bad file descriptor"), out=b"")),
        ("stdout reader gone, SIGPIPE default: killed by it", to_gone_reader, dict(status=-signal.SIGPIPE, err=TRACE)),
        ("stdout reader gone, SIGPIPE ignored", lambda: to_gone_reader(pre=ignore_sigpipe), unwritten("Broken pipe")),
        ("stdout and stderr on one pipe: the trace first", one_pipe, dict(status=0, out=TRACE + YES["out"])),
        ("stderr reader leaves after 100 bytes", stderr_reader_leaves,
         dict(status=0, out=b"NO\n", err=first_line(20000)[:100])),
        # The trace is cut at the limit, the verdict (on stdout, 3 bytes) still comes.
        ("stderr to a file, file size limit 100 kB", lambda: laminar(BIG, pre=file_size_limit),
         dict(status=0, out=b"NO\n", err=first_line(20000)[:100 * 1024])),
        ("stderr closed", lambda: laminar(EXAMPLE, pre=close(2)), dict(status=0, out=YES["out"])),
        ("stderr /dev/full", lambda: laminar(EXAMPLE, err=full), dict(status=0, out=YES["out"])),
        # The reason is the failing write's own, whatever the run did after it; the trace is exact.
        ("one free descriptor, stdout reader gone: killed by SIGPIPE", lambda: one_free_descriptor(out=gone_reader()),
         dict(status=-signal.SIGPIPE, err=TRACE)),
        ("one free descriptor, stdout /dev/full", lambda: one_free_descriptor(out=full),
         unwritten("No space left on device")),
    ])


def waits():  # the checks that wait for the program to reach a system call
    big_trace = laminar(BIG)["err"]  # the whole trace, from a run with nothing in the way
    table([
        ("stdin a terminal whose master has gone", hung_up_terminal,
         dict(error("cannot read standard input: Input/output error"),
              err=HINT + b"laminar: cannot read standard input: Input/output error\n")),
        ("stdin the controlling terminal, which hangs up: killed by SIGHUP", lambda: hung_up_terminal(True),
         dict(status=-signal.SIGHUP, out=b"", err=HINT)),
        # Waited for in poll, not spun on.
        ("stdin a non-blocking pipe, written in two parts", nonblocking_pipe, YES),
        # Full and non-blocking, as a shared pipe or terminal can be left: waited for, never lost.
        ("stdout and stderr full non-blocking pipes, drained later", lambda: full_outputs(BIG),
         dict(status=0, out=b"NO\n", err=big_trace)),
        ("stdout and stderr on one full non-blocking pipe: the whole trace first", lambda: one_full_pipe(BIG),
         dict(status=0, out=big_trace + b"NO\n")),
        # A piece written in part is not written again, and nothing of the trace comes back later.
        ("stderr refuses bytes, then takes them again: the trace stays ended", recovering_stderr,
         dict(status=1, err=first_line(20000)[:100] + b"\nlaminar: cannot write the verdict: Broken pipe\n")),
        ("stderr a full non-blocking pipe, poll refused by the descriptor limit: no spin", lambda: poll_refused(big_trace),
         dict(status=0, out=b"NO\n", err=big_trace, cpu=True)),
    ])


# Memory running out part-way: each run must end with the verdict, or with the error line
# last and any trace line it cut ended first, and nothing on stdout.

def ending(got, free):
    """How a run that may have run out of memory ended, or None if it broke the contract.
    free is a run of the same instance with memory to spare; its stderr is the whole trace."""
    said, trace = SANITIZER.sub(b"", got["err"]), free["err"]
    if got["status"] == 0:
        return "complete" if got["out"] == free["out"] and said == trace else None
    head = said[:-len(OOM)]
    if (got["status"], got["out"]) != (1, b"") or not got["err"].endswith(OOM) or not said.endswith(OOM) \
            or got["err"][-len(OOM) - 1:-len(OOM)] not in (b"", b"\n") \
            or head and not (head.endswith(b"\n") and trace.startswith(head[:-1])):
        return None
    if not head:
        return "out of memory before the trace"
    # A line cut short was ended where the trace goes on.
    return "out of memory between trace lines" if trace.startswith(head) else "out of memory inside a trace line"


def broke(got):
    return f"  want status 0 and the verdict, or status 1, empty stdout, stderr ending in {OOM!r} after a line feed\n" \
           f"   got status {got['status']}, stdout {got['out'][:300]!r}, stderr ending {got['err'][-300:]!r}\n"


def dyadic(d):
    """Every dyadic interval of 2^d labels spread over the int range (the sparse table), each
    with a repeat, and a pair across the middle: YES after three trace lines."""
    label = lambda j: (j + 1) * 16777259 % 2147483647  # distinct: the modulus is prime
    sets = [[label(j) for j in s] for s in families.dyadic(d)]
    sets.append([label(2 ** (d - 1) - 1), label(2 ** (d - 1))])
    return (f"{len(sets)} 2147483647\n" + "".join(f"{len(s) + 1} " + " ".join(map(str, s + s[:1])) + "\n"
                                                  for s in sets)).encode()


def refused(data, k):
    """A run of the seam build with the k-th allocation and every later one refused (k = 0:
    none), and the number of allocations it made."""
    r, w = os.pipe()
    got = laminar(data, argv=[SEAM], env=dict(asan(), LAMINAR_FAIL_AT=str(k), LAMINAR_COUNT_FD=str(w)),
              pass_fds=(w,), feed=lambda p: os.close(w))
    made = os.read(r, 64)
    os.close(r)
    return dict(got, made=int(made) if made.strip().isdigit() else None)


# The endings the sweep of the example meets, each and no other; the k that give each are the
# same anywhere. The trace allocates nothing, so no run can end inside a trace line.
ENDINGS = {
    "out of memory before the trace",
    "out of memory between trace lines",
    "complete",
}


def refused_sweep():
    seen, every = set(), "memory sweep of the example: each ending seen"
    for name, data, sample in [("the example", EXAMPLE, None), ("a sparse dyadic family", dyadic(7), 300)]:
        same, sweep = (f"memory refused nowhere, {name}: the seam build gives what the program gives",
                       f"memory refused from the k-th allocation on, {name}: each run keeps the contract")
        if not REPORT.wanted(same, sweep, *[every] * (sample is None)):
            continue
        free = refused(data, 0)
        plain = laminar(data, env=asan())
        expect(same, free, plain)
        if not free["made"]:
            REPORT.check(sweep, False, f"  the seam build counted no allocations: got {free['made']!r}")
            continue
        n = free["made"]  # every one, and one past; or evenly spaced, first, last and one past
        ks = range(1, n + 2) if sample is None else sorted({1 + j * n // (sample - 1) for j in range(sample)} | {n, n + 1})
        with ThreadPoolExecutor(CPUS) as pool:
            runs = list(pool.map(lambda k: refused(data, k), ks))
        bad = []
        for k, got in zip(ks, runs):
            end = ending(got, plain)
            # Any refused allocation ends the run: it completes only when none was refused.
            if end is None or (end == "complete") != (k > n):
                bad.append(f"  k = {k}: {end or 'broke the contract'}\n" + broke(got))
            elif sample is None:
                seen.add(end)
        REPORT.check(sweep, not bad, "".join(bad[:5]) + (f"  and {len(bad) - 5} more\n" if len(bad) > 5 else ""),
                     note=f" ({len(ks)} k of {n} allocations)")
    REPORT.check(every, ENDINGS == seen, f"  want {sorted(ENDINGS)}\n   got {sorted(seen)}")

    # Memory gone just as the verdict fails: the line still gives the write's own reason.
    full = open("/dev/full", "wb")
    for name, data, trace in [("YES", EXAMPLE, TRACE), ("NO", NO_INSTANCE, NO_TRACE)]:
        k = refused(data, 0)["made"] + 1  # the first allocation the run itself does not make
        got = laminar(data, argv=[SEAM], out=full, env=dict(asan(), LAMINAR_FAIL_AT=str(k)))
        expect(f"memory refused after the run's last allocation, stdout /dev/full, {name}: the write's reason",
               got, unwritten("No space left on device", trace))


# The sanitizer's soft RSS limit, checked every 100 ms, makes allocations fail from then on:
# the real mechanism, met wherever the check happens to fall, so only the contract is checked.
# The limits follow the peak of a run without one, so they fit this machine's sanitizer; 8 MB
# of spaces up front give the first checks time to come before the trace.
SWEEP = b"10000 1\n" + b" " * 8_000_000 + b"1 1\n" * 10000


def soft_limit_sweep():
    # A limit of 1 MB, 8/20 to 20/20 of the peak, and twice the peak.
    shares = [(0, "1 MB")] + [(k, f"{k}/20 of the peak") for k in range(8, 21)] + [(40, "twice the peak")]
    names = [f"memory limit {what}: the contract kept" for _, what in shares]
    unlimited, measured = "memory unlimited: the sweep's instance", "memory unlimited: its peak measured"
    if not REPORT.wanted(unlimited, measured, *names):
        return
    free = watch.held([PROG], SWEEP, 1, env=asan())
    free["err"] = SANITIZER.sub(b"", free["err"])
    expect(unlimited, dict(free, err=free["err"][:len(first_line(10000))]),
           dict(status=0, out=b"NO\n", err=first_line(10000)))
    if free["peak"] is None:  # not a limit: 0 would make every run fail at once
        if reason := watch.missing():
            for name in [measured] + names:
                REPORT.skip(name, f"the peak cannot be measured, {reason}")
        else:
            REPORT.check(measured, False, "  VmHWM was not read before the verdict")
        return
    REPORT.check(measured, True, note=f" ({free['peak']:.1f} MB)")
    peak = int(free["peak"])
    limits = [max(1, peak * k // 20) for k, _ in shares]
    picked = [(name, limit) for name, limit in zip(names, limits) if REPORT.wanted(name)]
    with ThreadPoolExecutor(CPUS) as pool:
        runs = list(pool.map(lambda limit: laminar(SWEEP, env=asan(f"soft_rss_limit_mb={limit}")), (l for _, l in picked)))
    for (name, limit), got in zip(picked, runs):
        end = ending(got, free)
        REPORT.check(name, end is not None, broke(got), note=f" ({limit} MB: {end or 'broke the contract'})")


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
    probe = laminar(argv=argv + [shutil.which("true")])
    if status(probe) != 0:
        return None, f"{argv[0]} cannot trace here: " + (probe["err"] or probe["out"]).decode(errors="replace").strip()[-200:]
    return argv, status


def sanitizer_abort():
    # A user's ASAN_OPTIONS overrides the built-in allocator_may_return_null=1, and the
    # built-in abort_on_error=1 makes the report end in SIGABRT, as other checks do.
    distinct = b"1 400000\n400000 " + b" ".join(b"%d" % x for x in range(1, 400001)) + b"\n"
    table([
        ("allocation over max_allocation_size_mb, allocator_may_return_null=0: abort",
         lambda: laminar(distinct, env=asan("allocator_may_return_null=0", "max_allocation_size_mb=1")),
         dict(status=-signal.SIGABRT, out=b"", err=Has(b"requested allocation size ", b"exceeds maximum supported size"))),
    ])


def leak_check_default():
    # The leak check, which cannot run under ptrace, is off unless asked for.
    off, on = "leak check off by default: status 0 under ptrace", "detect_leaks=1 under ptrace: LeakSanitizer fails, SIGABRT"
    if not REPORT.wanted(off, on):
        return
    argv, status = tracer()
    if argv is None:
        REPORT.skip(off, status)
        REPORT.skip(on, status)
        return
    plain = {k: v for k, v in os.environ.items() if k != "ASAN_OPTIONS"}
    got = laminar(EXAMPLE, argv=argv + [PROG], env=plain)
    expect(off, dict(status=status(got)), dict(status=0), note=f" ({argv[0]})")
    got = laminar(EXAMPLE, argv=argv + [PROG], env=asan())
    expect(on, dict(got, status=status(got)),
           dict(status=-signal.SIGABRT, err=Has(b"LeakSanitizer has encountered a fatal error")), note=f" ({argv[0]})")


def traced():  # what only a tracer shows: the writes a file refused
    table([
        ("stdout and stderr on one file, the verdict cut after YES: the reason on a line of its own",
         shared_file_cut, dict(status=1, out=TRACE + b"YES", err=[
             b'write(2, "\\n", 1)                       = -1 EFBIG (File too large)',
             b'write(2, "laminar: cannot write the verdict: File too large\\n", 50) = -1 EFBIG (File too large)'])),
    ])


# The parts CTest runs as tests of their own, so that a part this machine cannot check shows
# as skipped there: the checks that wait for a system call, and those under ptrace (the leak
# check, and the writes strace sees).
PARTS = {
    "main": (streams, record_sockets, refused_sweep, sanitizer_abort),
    "waits": (waits, soft_limit_sweep),
    "ptrace": (leak_check_default, traced),
}


def main(prog, seam, part=None):
    global PROG, SEAM
    PROG, SEAM = map(os.path.abspath, (prog, seam))
    if part is not None and part not in PARTS:
        sys.exit(f"process.py: no part {part!r}; the parts are {', '.join(PARTS)}")
    for name in PARTS if part is None else [part]:
        for section in PARTS[name]:
            section()
    REPORT.finish()


if __name__ == "__main__":
    harness.main(main, "PROGRAM SEAM [" + "|".join(PARTS) + "]", (2, 3))
