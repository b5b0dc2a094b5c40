"""A real terminal for the tests: a tmux server of the test's own (a socket in its scratch
folder, killed on close), one pane running a command, its screen read and its width changed.

    pane = Pane(scratch, "COMMAND", 200)    # the pane shows ENDED once the command has ended
    until(pane, lambda s: "x" in s, act)    # the screen once it shows x, act() between looks
    fits(pane, screen, "laminar-named:")    # one row starts so, and the terminal did not wrap it
    pane.width(20)                          # and waits until the command's terminal says 20

Waits are for what the pane shows (every 10 ms, 2000 looks at most), never for a time.
Used by tests/terminal.py and tests/dask.py, for the tools' progress line.
"""
import fcntl
import os
import shlex
import struct
import subprocess
import termios
import time

from .harness import TIMEOUT

ROWS = 12


class Pane:
    def __init__(self, scratch, argv, width, env=()):
        self.socket = os.path.join(scratch, "tmux")
        command = " ".join([*(f"{k}={shlex.quote(v)}" for k, v in env), *map(shlex.quote, argv)])
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(ROWS), command + "; echo ENDED; exec cat")

    def tmux(self, *args):
        r = subprocess.run(["tmux", "-S", self.socket, "-f", os.devnull, *args], capture_output=True, text=True,
                           timeout=TIMEOUT)
        if r.returncode:
            raise RuntimeError(f"tmux {args[0]} failed: {r.stderr.strip()}")
        return r.stdout

    def screen(self, joined=False):
        """The rows shown; joined, a line the terminal wrapped is one row."""
        return self.tmux("capture-pane", "-p", "-t", "0", *["-J"] * joined)

    def lines(self):
        """The lines shown that are not blank, a line the terminal wrapped as one."""
        return [r for r in self.screen(joined=True).splitlines() if r.strip()]

    def width(self, columns):
        """Resizes the pane, and waits until its terminal says so: tmux tells the program's
        terminal a while after the pane has its width, and a line drawn before is drawn for the
        width that was."""
        self.tmux("resize-window", "-t", "0", "-x", str(columns), "-y", str(ROWS))
        fd = os.open(self.tmux("display", "-p", "-t", "0", "#{pane_tty}").strip(), os.O_RDONLY | os.O_NOCTTY)
        try:
            for _ in range(2000):
                if struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, bytes(8)))[1] == columns:
                    return
                time.sleep(0.01)
            raise RuntimeError(f"tmux did not give its pane {columns} columns")
        finally:
            os.close(fd)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def until(pane, shown, act=lambda: None, tries=2000):
    """The screen once shown(screen) holds, act() between looks; None if it never does."""
    for _ in range(tries):
        s = pane.screen()
        if shown(s):
            return s
        act()
        time.sleep(0.01)
    return None


def fits(pane, screen, prefix):
    """Whether the screen shows one row that starts with prefix, and the terminal did not wrap
    it: a wrapped line is one row joined and more as shown. The command must not draw between
    the two looks (it waits for input, or its work is stopped)."""
    def rows(s):  # -J keeps the blanks that end a row, the other capture drops them
        return [r.rstrip() for r in s.splitlines() if r.startswith(prefix)]
    return len(rows(screen)) == 1 and rows(screen) == rows(pane.screen(joined=True))
