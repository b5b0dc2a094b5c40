"""One timed run of a program, for every benchmark here: its wall time, CPU time (user +
system, from wait4), peak resident size and exit status.

    t = timed(argv, stdin=None, stdout=None, stderr=None, env=None)   # paths, None: /dev/null

The child is started by posix_spawn and its streams opened from paths, so nothing of this
process's own is timed. Its peak is wait4's ru_maxrss, which counts what the child had when
it started: a benchmark keeps its own resident size small (it writes its families in blocks)
so that the figure is the program's.
"""
import collections
import os
import time

Run = collections.namedtuple("Run", "wall cpu peak status")


def timed(argv, stdin=None, stdout=None, stderr=None, env=None):
    w = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin or os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout or os.devnull, w, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, stderr or os.devnull, w, 0o644)]
    t = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ if env is None else env, file_actions=actions)
    _, status, use = os.wait4(pid, 0)
    return Run(time.perf_counter() - t, use.ru_utime + use.ru_stime, use.ru_maxrss / 1024,
               os.waitstatus_to_exitcode(status))
