"""Watching the program through /proc, shared by the test scripts.

blocked() tells which system call a process sleeps in, so a test waits for the program to
reach a read or a write instead of guessing how long that takes. held() measures the peak
resident size of the program alone: its last write waits on a full pipe while VmHWM is read.
descendants() lists every process below one, and session() those of a session, for what a
cluster of processes leaves behind. Opens counts the opens of a file, by any process.
"""
import ctypes
import os
import platform
import re
import time

from .harness import Skip, decoded, drain, run

# The system calls the tests wait for, by machine.
CALLS = {
    "x86_64": dict(read=0, write=1, poll=7, writev=20, ppoll=271),
    "aarch64": dict(read=63, write=64, writev=66, ppoll=73),
}


def processes():
    """(pid, ppid, session) of every process, from /proc."""
    out = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()  # after the name, which may hold anything
                out.append((int(d), int(fields[1]), int(fields[3])))
            except (OSError, ValueError, IndexError):
                pass
    return out


def descendants(pid):
    """Every process below pid."""
    kids = {}
    for c, ppid, _ in processes():
        kids.setdefault(ppid, []).append(c)
    out, todo = [], [pid]
    while todo:
        for c in kids.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def session(sid):
    """The processes of session sid: what a run left that is no longer below it."""
    return [c for c, _, s in processes() if s == sid]


def missing():
    """Why this machine cannot show the system call a process sleeps in, or None."""
    if platform.machine() not in CALLS:
        return f"no system call numbers for {platform.machine()}"
    try:
        with open("/proc/self/syscall") as f:
            f.read()
    except OSError as e:
        return f"/proc/PID/syscall cannot be read: {e.strerror}"
    return None


def syscalls(why=""):
    """A Skip, its reason after why, where the system call a process sleeps in cannot be seen."""
    if reason := missing():
        raise Skip(why + reason)


def blocked(pid, calls, fd=None):
    """True while pid is inside one of the named system calls, with fd its first argument."""
    nums = {CALLS[platform.machine()][c] for c in calls if c in CALLS[platform.machine()]}
    try:
        with open(f"/proc/{pid}/syscall") as f:
            words = f.read().split()  # "running", or the number and the arguments
    except OSError:
        return False
    return words[:1] != ["running"] and len(words) > 1 and int(words[0]) in nums and \
        (fd is None or int(words[1], 16) == fd)


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in "ZX"
    except OSError:
        return True


def wait(pid, condition):
    """Waits until condition() holds (True) or pid has ended (False). Runs have timeouts, so
    this needs none of its own."""
    while not condition():
        if gone(pid):
            return False
        time.sleep(0.001)
    return True


def high_water(pid):
    """The peak resident size of a live process in MB, or None."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return int(re.search(r"^VmHWM:\s*(\d+) kB", f.read(), re.M)[1]) / 1024
    except (OSError, TypeError):
        return None


def full_pipe():
    """A pipe full to the last byte, its write end left non-blocking: (read end, write end,
    bytes in it)."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    filler = 0
    for size in 65536, 1:  # down to single bytes, so not even a short write fits
        try:
            while True:
                filler += os.write(w, b"x" * size)
        except BlockingIOError:
            pass
    return r, w, filler


def held(argv, stdin, fd, env=None, text=False):
    """A run whose descriptor fd (1 or 2) is a pipe filled to the brim, so that the program's
    first write there waits until the pipe is drained. Give the stream its last write goes to:
    everything before it is done then, and its peak is read. wait4 will not do, as its figure
    counts the Python process it was forked from. Returns run()'s dict and peak, in MB, None if
    the program ended without writing there or the peak cannot be read; text as run()'s."""
    r, w, filler = full_pipe()
    os.set_blocking(w, True)
    peak, data = [None], []

    def watch(p):
        os.close(w)
        if missing() is None and wait(p.pid, lambda: blocked(p.pid, ("write", "writev"), fd)):
            peak[0] = high_water(p.pid)
        data.append(drain(r))
    got = run(argv, stdin, out=w if fd == 1 else None, err=w if fd == 2 else None, env=env, feed=watch)
    got = dict(got, **{"out" if fd == 1 else "err": data[0][filler:]}, peak=peak[0])
    return decoded(got) if text else got


class Opens:
    """The opens of one file by any process, as inotify reports them, so that a test waits
    for some process to reach the file however briefly it holds it."""

    EVENT = 16  # struct inotify_event with no name: a watch on a file names nothing

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd, self.seen = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK), 0
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(path), 0x20) < 0:  # IN_OPEN
            raise OSError(ctypes.get_errno(), f"inotify on {path}: {os.strerror(ctypes.get_errno())}")

    def count(self):
        """The opens since this watch began."""
        try:
            self.seen += len(os.read(self.fd, 4096 * self.EVENT)) // self.EVENT
        except BlockingIOError:
            pass
        return self.seen

    def close(self):
        os.close(self.fd)
