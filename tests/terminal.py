#!/usr/bin/env python3
"""The tools' progress line in a real terminal: tmux, resized while a tool runs.

Usage: terminal.py PROGRAM    (the laminar the tools run)
Each row starts laminar-named in a tmux pane of its own server (a socket in a scratch folder,
killed whatever happens), feeds it pairs through a FIFO, and changes the pane's width while
it reads: at each redraw the line takes one row at most, and once the tool has answered,
the pane holds the answer and nothing of the line. Waits are for what the pane shows, not
for a time. CASE=text runs only the checks whose name holds it.
"""
import fcntl
import os
import shutil
import subprocess
import struct
import tempfile
import termios
import time

from lib import harness

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
REPORT = harness.Report()
CHUNK = b"".join(b"s%d\te%d\n" % (i % 40, i) for i in range(20000))  # 40 disjoint sets
ANSWER = "NO: no two of the 40 sets cross (every two are disjoint or nested)"
ROWS = 12


class Pane:
    """A tmux server of our own with one pane running a command."""

    def __init__(self, scratch, command, width):
        self.socket = os.path.join(scratch, "tmux")
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(ROWS), command + "; echo ENDED; exec cat")

    def tmux(self, *args):
        r = subprocess.run(["tmux", "-S", self.socket, "-f", os.devnull, *args], capture_output=True, text=True,
                           timeout=harness.TIMEOUT)
        if r.returncode:
            raise RuntimeError(f"tmux {args[0]} failed: {r.stderr.strip()}")
        return r.stdout

    def screen(self, joined=False):
        """The rows shown; joined, a line the terminal wrapped is one row."""
        return self.tmux("capture-pane", "-p", "-t", "0", *["-J"] * joined)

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


def progress_rows(screen):
    return [r for r in screen.splitlines() if r.startswith("laminar-named:")]


def fits(pane, screen):
    """Whether the screen shows the line on one row: a line the terminal wrapped is one row
    joined, and more as shown. The tool is waiting for input meanwhile, so both are one screen."""
    rows = progress_rows(screen)
    return len(rows) == 1 and rows == progress_rows(pane.screen(joined=True))


def narrowed(prog, name, path_name, widths):
    """laminar-named reading a FIFO at the first width, then at each of the others."""
    scratch = tempfile.mkdtemp(prefix="terminal-test-")
    fifo = os.path.join(scratch, path_name)
    os.mkfifo(fifo)
    pane, w = None, None
    try:
        pane = Pane(scratch, f"LAMINAR={prog} {TOOL} --pairs '{fifo}'", widths[0])
        w = os.open(fifo, os.O_WRONLY)  # once the tool has opened it

        def feed():
            os.write(w, CHUNK)
        redraws = [until(pane, lambda s: fits(pane, s), feed) is not None]
        for columns in widths[1:]:
            pane.width(columns)
            before = pane.screen()
            redraws.append(until(pane, lambda s: s != before and fits(pane, s), feed) is not None)
        os.close(w)
        w = None
        ended = until(pane, lambda s: "ENDED" in s) is not None
        REPORT.expect(name, dict(redraws=redraws, screen=[r for r in pane.screen(joined=True).splitlines() if r.strip()]
                                 if ended else None),
                      dict(redraws=[True] * len(widths), screen=[ANSWER, "ENDED"]),
                      what=dict(redraws="at each width, a redraw on one row", screen="the screen once the tool ended"))
    finally:
        if w is not None:
            os.close(w)
        if pane:
            pane.close()
        shutil.rmtree(scratch, ignore_errors=True)


def body(prog):
    if not shutil.which("tmux"):
        REPORT.skip("the progress line in tmux", "tmux is not installed (.ci/install-missing tmux:tmux)")
        REPORT.finish()
    prog = os.path.abspath(prog)
    rows = [("a terminal narrowed from 200 columns to 20 while the tool reads keeps nothing of the line",
             "pairs", [200, 20]),
            ("a name of CJK characters, two columns each, at 60 columns: the line on one row at each redraw",
             "文件" * 10, [60, 60, 30]),
            ("a terminal widened, then narrowed again", "pairs", [30, 120, 25])]
    for name, path_name, widths in rows:
        if REPORT.wanted(name):
            narrowed(prog, name, path_name, widths)
    REPORT.finish()


if __name__ == "__main__":
    harness.main(body, "PROGRAM", (1, 1))
