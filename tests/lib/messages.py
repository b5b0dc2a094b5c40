"""What the program must make of an input, by the README's rules, written apart from its code:
the instance as read, or the error line an invalid input gets.

tests/cases.py checks this model against every case in its table, and fuzz/replay.py judges
the fuzzers' inputs by it, so the table and the replay cannot drift apart.
"""

SHOWN = 24  # bytes of a token a message shows
LEAD, TAIL = 16, 8  # or, when the first bad byte comes later, the bytes before it and from it on


class Bad(Exception):
    """The error line the program must give, without its "laminar: "."""


def esc(t):
    return "".join("\\" + chr(b) if b in b"\\'" else chr(b) if 32 <= b < 127 else f"\\x{b:02x}" for b in t)


def value(tok, what):
    """The int a whole token stands for, or Bad. Digits are taken one at a time, so a number
    past the range is reported before a bad byte after it; a token of any length will do."""
    sign = tok[:1] if tok[:1] in (b"+", b"-") else b""
    body = tok[len(sign):]
    nd = len(body) - len(body.lstrip(b"0123456789"))
    sig = body[:nd].lstrip(b"0")  # shown without its leading zeros
    if len(sig) > 10 or int(sig or b"0") > (2**31 if sign == b"-" else 2**31 - 1):
        shown = (sign + sig)[:SHOWN]
        more = len(sign + sig) > SHOWN or nd < len(body)
        raise Bad(f"{what} is {shown.decode()}{'...' * more}, beyond the 32-bit int range")
    if not nd or nd < len(body):
        at = len(sign) + nd  # the first bad byte, or the end of a lone sign
        start, end = (0, SHOWN) if at < SHOWN else (at - LEAD, at + TAIL)
        raise Bad(f"{what} is '{'...' * bool(start)}{esc(tok[start:end])}{'...' * (len(tok) > end)}', not an integer")
    return -int(sig or b"0") if sign == b"-" else int(sig or b"0")


def read(data):
    """(n, m, sets with repeats dropped, 0-based), or raises Bad. Tokens split where C's
    isspace does, as bytes.split() does."""
    toks = iter(data.split())

    def get(what):
        t = next(toks, None)
        if t is None:
            raise Bad(f"input ends before {what}")
        return value(t, what)

    def count(what):
        k = get(what)
        if k < 0:
            raise Bad(f"{what} is {k}; it must be 0 or more")
        return k

    n, m = count("the number of sets"), count("the universe size")
    sets = []
    for i in range(1, n + 1):  # a huge n runs out of tokens long before
        s = {}
        for e in range(1, count(f"the count of set {i}") + 1):
            x = get(f"element {e} of set {i}")
            if not 1 <= x <= m:
                raise Bad(f"element {e} of set {i} is {x}, outside 1..{m}")
            s.setdefault(x - 1)
        sets.append(list(s))
    return n, m, sets


def listing(sets, order):
    """The set list as a trace line shows it, the sets (0-based, no repeats) in the given order."""
    return "{" + ",".join(f"({p}, {{{','.join(map(str, sets[p]))}}})" for p in order) + "}"


def first_trace(n, m, sets):
    return f"[n, m, input]: {n}; {m}; {listing(sets, range(n))}; \n".encode()


IGNORED = " (arguments are ignored: the instance is read from standard input)"  # ends the line


def first_line(data, args=False):
    """The first line the program writes to standard error for data: the error line, or the
    first line of the trace. args: the program was given arguments, which an error line notes."""
    try:
        return first_trace(*read(data))
    except Bad as e:
        return f"laminar: {e}{IGNORED * args}\n".encode()
