"""named_sets: the input forms of laminar's named-set tools and the words of their answer.

One place for what laminar-named, laminar-dask, the SQL loads and the tests must agree on:
how input is cut into records, the NAME: ELEMENT ... and NAME<TAB>ELEMENT forms, how a name
or element is shown, and the lines of the YES and NO answers.

Records: cut at line feeds; one carriage return at the end of a line is dropped, before a line
feed or at the end of the input. With null, cut at NUL bytes and nothing is dropped.

Cost: linear in the input. Records are read in blocks and joined once; no pattern here can
backtrack, so a line of a million blanks costs what reading it costs.
Verified: tests/named.py (both forms, the CR rule, long runs of blanks, every message),
tests/sql.py and tests/dask.py (every engine loads through pairs() and answers in these words).
"""
import io
import os
import select

BLOCK = 1 << 16


class Failure(Exception):
    """One line for the user, status 1."""


# ---- records

class Waiting(io.RawIOBase):
    """A descriptor read as if it blocked: a non-blocking one is waited for, not taken as ended."""

    def __init__(self, fd):
        self.fd = fd

    def readable(self):
        return True

    def readinto(self, b):
        while True:
            try:
                got = os.read(self.fd, len(b))
                b[:len(got)] = got
                return len(got)
            except BlockingIOError:
                select.select([self.fd], [], [])


def split(blocks, null=False, first=1):
    """(number, record) for the records in an iterable of byte blocks, numbered from first."""
    sep = b"\0" if null else b"\n"
    no, carry = first - 1, []
    for block in blocks:
        parts = block.split(sep)
        if len(parts) == 1:
            carry.append(block)  # a record longer than a block is joined once, at its end
            continue
        parts[0] = b"".join(carry) + parts[0] if carry else parts[0]
        last = parts.pop()
        carry = [last] if last else []
        for r in parts:
            no += 1
            yield no, r if null or not r.endswith(b"\r") else r[:-1]
    last = b"".join(carry)
    if last:
        yield no + 1, last if null or not last.endswith(b"\r") else last[:-1]


def records(fd, null=False, seen=lambda n: None):
    """The records of a descriptor; seen(n) is told of every n bytes read."""
    f = io.BufferedReader(Waiting(fd), BLOCK)

    def blocks():
        while b := f.read1(BLOCK):
            seen(len(b))
            yield b

    return split(blocks(), null)


# ---- the two forms

def tokens(s):
    """A line's elements, cut at spaces and tabs only: bytes.split() cuts at \\v, \\f and \\r too,
    and at \\n, which a NUL-ended record may hold."""
    if b"\x0b" in s or b"\x0c" in s or b"\r" in s or b"\n" in s:
        return [t for t in s.replace(b"\t", b" ").split(b" ") if t]
    return s.split()


def name_end(line):
    """Where the name of a NAME: ELEMENT ... line ends: the first colon that ends a word, -1 for none."""
    i = line.find(b":")
    while 0 <= i < len(line) - 1 and line[i + 1] not in b" \t":
        i = line.find(b":", i + 1)
    return i


def read_sets(records):
    """NAME: ELEMENT ... records -> (names, sets as lists of elements); blank records and
    records that start with # are skipped."""
    names, sets, first = [], [], {}
    for no, line in records:
        if line.startswith(b"#"):
            continue
        i = name_end(line)
        name = line[:i].strip(b" \t") if i >= 0 else b""
        if not name:
            if not line.strip(b" \t"):
                continue
            hint = "; --pairs reads NAME<TAB>ELEMENT lines" if i < 0 and b"\t" in line.strip(b" \t") else ""
            raise Failure(f"line {no} does not start with a name and a colon (NAME: ELEMENT ...){hint}")
        if name in first:
            raise Failure(f"line {no} names '{escape(name, True)}' again (first on line {first[name]})")
        first[name] = no
        names.append(name)
        sets.append(tokens(line[i + 1:]))
    return names, sets


def pairs(records):
    """(number, name, element) for each NAME<TAB>ELEMENT record, blank ones skipped; the element
    is all after the first tab, b"" for NAME<TAB> alone, which names a set without adding to it."""
    for no, line in records:
        if not line:
            continue
        name, tab, e = line.partition(b"\t")
        if not tab:
            raise Failure(f"line {no} has no tab between a name and an element (NAME<TAB>ELEMENT)")
        if not name:
            raise Failure(f"line {no} has an empty name before its tab")
        yield no, name, e


def read_pairs(records):
    """NAME<TAB>ELEMENT records -> (names, sets as lists of elements, a dict whose keys are the
    elements in input order). A set holds the first copy of each element, so that repeats are
    not kept."""
    names, sets, where, ids = [], [], {}, {}
    for _, name, e in pairs(records):
        s = where.get(name)
        if s is None:
            s = where[name] = []
            names.append(name)
            sets.append(s)
        if e:
            s.append(ids.setdefault(e, e))
    return names, sets, ids


# ---- showing names and elements

def escape(b, quote=False):
    """b as text: printable characters as they are, a backslash as \\\\, other bytes as \\xHH;
    with quote, ' as \\'."""
    out = []
    for c in b.decode("utf-8", "surrogateescape"):
        if c == "\\" or (quote and c == "'"):
            out.append("\\" + c)
        elif c.isprintable():
            out.append(c)
        elif "\udc80" <= c <= "\udcff":  # a byte that is not UTF-8
            out.append(f"\\x{ord(c) - 0xdc00:02x}")
        else:
            out.append("".join(f"\\x{x:02x}" for x in c.encode()))
    return "".join(out)


def _ambiguous(s):  # what could be read as the answer's own words
    return s[:1] in (" ", "'") or s.endswith(" ") or " = " in s or " and " in s or ": " in s


def reported(b):
    """A name or element in the answer: escaped, and in quotes where it could be misread (a blank
    at an end, a separator inside), so that no name can fake a line of the answer."""
    s = escape(b)
    return f"'{escape(b, True)}'" if _ambiguous(s) else s


# ---- the answer's words

def no_head(n):
    if n > 1:
        return f"NO: no two of the {n} sets cross (every two are disjoint or nested)"
    return f"NO: {n} set{'s' * (n != 1)}, so no two cross"


def yes_head(a, b):
    """a and b already reported."""
    return f"YES: {a} and {b} cross"


def yes_lines(a, b, both, only_a, only_b):
    """The YES answer for two crossing sets and a witness of each kind, all bytes."""
    return crossing_lines(reported(a), reported(b), both, only_a, only_b)


def crossing_lines(na, nb, both, only_a, only_b):
    """The same for names already shown (reported, or equal sets' names joined)."""
    width = max(len(na), len(nb)) + 9
    rows = (("in both", both), (f"only in {na}", only_a), (f"only in {nb}", only_b))
    return [yes_head(na, nb) + "\n"] + [f"  {what + ':':{width}} {reported(x)}\n" for what, x in rows]
