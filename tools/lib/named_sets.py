"""named_sets: the input forms of laminar's named-set tools and the words of their answer.

One place for what laminar-named, laminar-dask, the SQL loads and the tests must agree on:
how input is cut into records, the NAME: ELEMENT ... and NAME<TAB>ELEMENT forms, how a name
or element is shown, and the lines of the YES and NO answers.

Records: cut at line feeds; one carriage return at the end of a line is dropped, before a line
feed or at the end of the input. With null, cut at NUL bytes and nothing is dropped.

Cost: linear in the input. Records are read in blocks, each block split once and a record
longer than a block joined once; the readers of the two forms take a block's records at a
time, and read_pairs numbers the elements as it meets them (2.4 M lines in about 2.4 times
what Python's split of them into words costs). No pattern here can backtrack, so a line of a
million blanks costs what reading it costs.
Verified: tests/named.py (both forms, the CR rule, long runs of blanks, every message),
tests/sql.py and tests/dask.py (every engine loads through pairs() and answers in these words).
"""
import io
import os
import select
from array import array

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


def batches(blocks, null=False, first=1):
    """(number of the first, [records]) for each block's whole records, in an iterable of byte
    blocks, numbered from first: one split a block, and a record longer than a block is joined
    once, at its end."""
    sep = b"\0" if null else b"\n"
    no, carry = first, []
    for block in blocks:
        parts = block.split(sep)
        if len(parts) == 1:
            carry.append(block)
            continue
        if carry:
            parts[0] = b"".join(carry) + parts[0]
        last = parts.pop()
        carry = [last] if last else []
        if not null and (b"\r" in block or parts[0].endswith(b"\r")):  # the CR may end the carry
            parts = [r[:-1] if r.endswith(b"\r") else r for r in parts]
        yield no, parts
        no += len(parts)
    last = b"".join(carry)
    if last:
        yield no, [last if null or not last.endswith(b"\r") else last[:-1]]


def split(blocks, null=False, first=1):
    """(number, record) for the records in an iterable of byte blocks, numbered from first."""
    for no, parts in batches(blocks, null, first):
        yield from enumerate(parts, no)


class Records:
    """The records of an iterable of byte blocks: iterated, (number, record); batches(), as
    batches() gives them, which the readers of the two forms take a block at a time (other
    (number, record) pairs one at a time: 1.5 s against 0.95 s for 2.4 M lines). Either, once."""

    def __init__(self, blocks, null):
        self.blocks, self.null = blocks, null

    def __iter__(self):
        return split(self.blocks, self.null)

    def batches(self):
        return batches(self.blocks, self.null)


def records(fd, null=False, seen=lambda n: None):
    """The records of a descriptor; seen(n) is told of every n bytes read."""
    f = io.BufferedReader(Waiting(fd), BLOCK)

    def blocks():
        while b := f.read1(BLOCK):
            seen(len(b))
            yield b

    return Records(blocks(), null)


def batched(records):
    """Records (Records, or any (number, record) pairs) as (number of the first, [records])."""
    return records.batches() if isinstance(records, Records) else ((no, [r]) for no, r in records)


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
    for first_no, lines in batched(records):
        for no, line in enumerate(lines, first_no):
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
        if not (tab and name):
            unpaired(no, line)
        yield no, name, e


def unpaired(no, line):
    """Raises the error of a record that is not NAME<TAB>ELEMENT."""
    if b"\t" not in line:
        raise Failure(f"line {no} has no tab between a name and an element (NAME<TAB>ELEMENT)")
    raise Failure(f"line {no} has an empty name before its tab")


def read_pairs(records):
    """NAME<TAB>ELEMENT records -> (names, sets as arrays of ids, a dict from each element to
    its id, 1 up in input order). The elements are numbered as they are met, a block of
    records at a time, so that no second pass over them is needed (number() keeps them)."""
    names, sets, where, ids = [], [], {}, {}
    where_get, ids_get = where.get, ids.get
    last, s = None, None
    for no, lines in batched(records):
        for line in lines:
            name, tab, e = line.partition(b"\t")
            if not name:  # blank, or no name: rare, so tested once here
                if not line:
                    continue
                unpaired(no + lines.index(line), line)  # its first copy is this one
            if name != last:  # a set's lines often come together
                s = where_get(name)
                if s is None:
                    s = where[name] = array("i")
                    names.append(name)
                    sets.append(s)
                last = name
            i = ids_get(e)
            if i is None:
                if not e:
                    if not tab:  # a line with a name and no tab ends here
                        unpaired(no + lines.index(line), line)
                    continue
                i = ids[e] = len(ids) + 1
            s.append(i)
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
    na, nb = reported(a), reported(b)
    width = max(len(na), len(nb)) + 9
    rows = (("in both", both), (f"only in {na}", only_a), (f"only in {nb}", only_b))
    return [yes_head(na, nb) + "\n"] + [f"  {what + ':':{width}} {reported(x)}\n" for what, x in rows]
