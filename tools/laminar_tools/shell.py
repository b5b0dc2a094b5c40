"""shell: what laminar's tools share around their work, so that each ends the same way.

The two exceptions that end a run (Usage, status 2; Failure, status 1), the one error line,
the statuses of the other ends (out of memory 1, a reader gone or a signal as the signal
would), the guard for closed standard descriptors, and one progress line for a terminal.
A tool calls start() first of all, inside a try that takes KeyboardInterrupt, before any
slow import; then run(main).

The progress line is cut to the terminal's width in display cells (a CJK character takes
two) and leaves the cursor at its start, so that a redraw or a clear erases to the end of
the screen: what a terminal that narrowed has wrapped onto rows below goes too.
Cost: nothing beyond a write per redraw, a few a second at most.
Verified: tests/terminal.py and tests/dask.py narrow a tmux pane while laminar-named and
laminar-dask draw the line; tests/named.py, tests/sql.py and tests/dask.py run every way the
tools end.
"""
import os
import signal
import sys
import time
import unicodedata

PROG = "laminar"
ERR = 2  # the descriptor of the tool's own lines; laminar-dask moves it off the libraries'


class Usage(Exception):
    """A wrong command line: one line, status 2."""


class Failure(Exception):
    """One line for the user, status 1."""


class Stop(BaseException):
    """A signal that is to end the tool as it would have, once what the tool started has gone."""


def start(prog):
    """Before any slow import: a Ctrl-C ends the tool as the signal does, with no traceback."""
    global PROG
    PROG = prog
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, signal.SIG_DFL)


def write(fd, data):
    """All of data to fd; a reader that left raises BrokenPipeError, other errors OSError."""
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def say(text):
    """One line of the tool's own on standard error: PROG: text."""
    line(f"{PROG}: {text}")


def line(text):
    """One line on standard error as it is (another program's, passed on), the progress line
    cleared first; a standard error that cannot take it loses it, and nothing else."""
    PROGRESS.clear()
    try:
        write(ERR, f"{text}\n".encode("utf-8", "surrogateescape"))
    except OSError:
        pass


def guard():
    """A closed standard descriptor gets /dev/null the wrong way round: nothing the tool opens
    can take its number, and using it still fails with EBADF."""
    for fd, flags in ((0, os.O_WRONLY), (1, os.O_RDONLY), (2, os.O_RDONLY)):
        try:
            os.fstat(fd)
        except OSError:
            os.open(os.devnull, flags)


def end_as(sig):
    """Ends the process as signal sig would, 128 + sig where it cannot."""
    signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {sig})
    os.kill(os.getpid(), sig)
    os._exit(128 + sig)


def run(main, failed=None):
    """main(argv)'s status, or the one line and status of the way it ended; never returns.
    failed(e) gives the line for any other Exception, which is then status 1."""
    guard()
    try:
        code = main(sys.argv[1:])
    except Usage as e:
        say(f"{e} (see --help)")
        code = 2
    except Failure as e:
        say(str(e))
        code = 1
    except MemoryError:
        say("out of memory")
        code = 1
    except BrokenPipeError:  # standard output's reader left: end as a filter does
        end_as(signal.SIGPIPE)
    except Stop as e:
        end_as(e.args[0])
    except KeyboardInterrupt:
        end_as(signal.SIGINT)
    except Exception as e:
        if failed is None:
            raise
        say(failed(e))
        code = 1
    PROGRESS.clear()
    os._exit(code)


def cells(c):
    """The terminal cells a character takes."""
    if unicodedata.combining(c) or unicodedata.category(c) in ("Mn", "Me", "Cf"):
        return 0
    return 2 if unicodedata.east_asian_width(c) in ("W", "F") else 1


def clip(text, width):
    """The longest start of text that takes at most width cells."""
    used = 0
    for i, c in enumerate(text):
        used += cells(c)
        if used > width:
            return text[:i]
    return text


class Progress:
    """What the run is doing, on one line of standard error that is rewritten, for a person at
    a terminal; nothing at all when standard error is not one. A redraw that is not a new step
    waits until the last is 0.1 s old, so a read of many blocks draws a few times a second.

    The line never fills its row (a full row leaves the cursor waiting to wrap), and the cursor
    goes back to its start: a terminal that narrows rewraps the line below the cursor, where
    erasing to the end of the screen reaches it."""

    def __init__(self):
        self.on, self.drawn, self.last = None, False, 0.0  # on: standard error is a terminal

    def show(self, text, step=True):
        if self.on is None:
            self.on = os.isatty(ERR)
        if not self.on or not step and time.monotonic() - self.last < 0.1:
            return
        self.last = time.monotonic()
        try:
            columns = os.get_terminal_size(ERR).columns  # 0 when the terminal does not say
        except OSError:
            columns = 0
        self.put("\r\x1b[J" + (clip(text, columns - 1) if columns > 1 else "") + "\r")
        self.drawn = True

    def clear(self):
        if self.drawn:
            self.put("\r\x1b[J")
            self.drawn = False

    def put(self, s):
        try:
            write(ERR, s.encode("utf-8", "surrogateescape"))
        except OSError:
            self.on = False
            self.drawn = False


PROGRESS = Progress()
