#!/usr/bin/env python3
"""The tools' progress line in a real terminal: tmux, resized while a tool runs.

Usage: terminal.py PROGRAM    (the laminar the tools run)
Each row starts laminar-named in a tmux pane of its own server (a socket in a scratch folder,
killed whatever happens), feeds it pairs through a FIFO, and changes the pane's width while
it reads: at each redraw the line takes one row at most, and once the tool has answered,
the pane holds the answer and nothing of the line. Waits are for what the pane shows, not
for a time. CASE=text runs only the checks whose name holds it.
"""
import os
import shutil
import tempfile

from lib import harness
from lib.tmux import Pane, fits, until

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
REPORT = harness.Report()
CHUNK = b"".join(b"s%d\te%d\n" % (i % 40, i) for i in range(20000))  # 40 disjoint sets
ANSWER = "NO: no two of the 40 sets cross (every two are disjoint or nested)"


def narrowed(prog, name, path_name, widths):
    """laminar-named reading a FIFO at the first width, then at each of the others."""
    scratch = tempfile.mkdtemp(prefix="terminal-test-")
    fifo = os.path.join(scratch, path_name)
    os.mkfifo(fifo)
    pane, w = None, None
    try:
        pane = Pane(scratch, [TOOL, "--pairs", fifo], widths[0], env=[("LAMINAR", prog)])
        w = os.open(fifo, os.O_WRONLY)  # once the tool has opened it

        def feed():
            os.write(w, CHUNK)
        redraws = [until(pane, lambda s: fits(pane, s, "laminar-named:"), feed) is not None]
        for columns in widths[1:]:
            pane.width(columns)
            before = pane.screen()
            redraws.append(until(pane, lambda s: s != before and fits(pane, s, "laminar-named:"), feed) is not None)
        os.close(w)
        w = None
        ended = until(pane, lambda s: "ENDED" in s) is not None
        REPORT.expect(name, dict(redraws=redraws, screen=pane.lines() if ended else None),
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
