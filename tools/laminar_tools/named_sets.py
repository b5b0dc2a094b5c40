"""named_sets: the input forms of laminar's named-set tools and the words of their answer.

One place for what laminar-named, laminar-dask, the SQL loads and the tests must agree on:
how input is opened (a gzip file unpacked) and cut into records, the NAME: ELEMENT ...,
NAME<TAB>ELEMENT and CSV forms, how a name or element is shown, and the lines of the YES and
NO answers.

Records: cut at line feeds; one carriage return at the end of a line is dropped, before a line
feed or at the end of the input. With null, cut at NUL bytes and nothing is dropped.

Cost: linear in the input. Records are read in blocks, each block split once and a record
longer than a block joined once; the readers of the two forms take a block's records at a
time, and read_pairs numbers the elements as it meets them (2.4 M lines in about 2.4 times
what Python's split of them into words costs). No pattern here can backtrack, so a line of a
million blanks costs what reading it costs.
Verified: tests/named.py (every form, the CR rule, long runs of blanks, every message; the CSV
reader against what Python's csv writes and reads),
tests/sql.py and tests/dask.py (every engine loads through pairs() and answers in these words).
"""
import gzip
import io
import os
import select
import zlib
from array import array

from .shell import Failure, Usage  # Failure: the readers' errors (dask_steps imports it from here)

READ = 1 << 16  # bytes read from a descriptor at a time
SIGNS = b"\x1f\x8b"  # a gzip file starts with these
BOM = b"\xef\xbb\xbf"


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


def batches(blocks, null=False, first=1, keep=False):
    """(number of the first, [records]) for each block's whole records, in an iterable of byte
    blocks, numbered from first: one split a block, and a record longer than a block is joined
    once, at its end. With keep, lines as they are, a CR ending one kept (CSV, where it may be
    inside quotes)."""
    sep, keep = (b"\0", True) if null else (b"\n", keep)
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
        if not keep and (b"\r" in block or parts[0].endswith(b"\r")):  # the CR may end the carry
            parts = [r[:-1] if r.endswith(b"\r") else r for r in parts]
        yield no, parts
        no += len(parts)
    last = b"".join(carry)
    if last:
        yield no, [last if keep or not last.endswith(b"\r") else last[:-1]]


def split(blocks, null=False, first=1, keep=False):
    """(number, record) for the records in an iterable of byte blocks, numbered from first."""
    for no, parts in batches(blocks, null, first, keep):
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


class Counted(Waiting):
    """The descriptor's bytes, seen(n) told of each n read."""

    def __init__(self, fd, seen):
        super().__init__(fd)
        self.seen = seen

    def readinto(self, b):
        n = super().readinto(b)
        self.seen(n)
        return n


class After(io.RawIOBase):
    """head, then the rest of f: the bytes read to tell a gzip file, given back."""

    def __init__(self, head, f):
        self.head, self.f = head, f

    def readable(self):
        return True

    def readinto(self, b):
        if not self.head:
            return self.f.readinto(b)
        n = min(len(b), len(self.head))
        b[:n], self.head = self.head[:n], self.head[n:]
        return n


def blocks(fd, seen=lambda n: None, what="the input"):
    """The bytes of a descriptor in blocks; a gzip file, told by its first two bytes whatever
    its name, unpacked. seen(n) is told of every n bytes read from fd."""
    f = io.BufferedReader(Counted(fd, seen), READ)
    head = f.peek(2)[:2]
    if head == SIGNS[:1]:  # a pipe that gave one byte so far
        head = f.read(2)
        f = io.BufferedReader(After(head, f), READ)
    if head == SIGNS:
        f = gzip.GzipFile(fileobj=f, mode="rb")
    try:
        while b := f.read1(READ):
            yield b
    except (gzip.BadGzipFile, EOFError, zlib.error) as e:
        raise Failure(f"{what} is not a whole gzip file ({e})") from None


def batched(records):
    """Records (Records, or any (number, record) pairs) as (number of the first, [records])."""
    return records.batches() if isinstance(records, Records) else ((no, [r]) for no, r in records)


def bom_note(blocks, say):
    """blocks as they are; say(text) is told once when the input starts with a byte order mark,
    which the line and tab forms read as part of the first name."""
    head = b""
    for b in blocks:
        if len(head) < len(BOM):
            head += b[:len(BOM)]
            if head.startswith(BOM):
                say("line 1 starts with a byte order mark (U+FEFF), read as part of the first name; "
                    "--csv drops it")
        yield b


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
                hint = "; --pairs reads NAME<TAB>ELEMENT lines" if i < 0 and b"\t" in line else ""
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
    records at a time, so that no second pass over them is needed (number() keeps them);
    read_rows() is the same for (number, name, element) rows of another form."""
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


def read_rows(rows):
    """read_pairs() for (number, name, element) rows, such as csv_rows() gives."""
    names, sets, where, ids = [], [], {}, {}
    for _, name, e in rows:
        s = where.get(name)
        if s is None:
            s = where[name] = array("i")
            names.append(name)
            sets.append(s)
        if e:
            i = ids.get(e)
            if i is None:
                i = ids[e] = len(ids) + 1
            s.append(i)
    return names, sets, ids


# ---- CSV

def csv_records(lines, d=b",", bom=True, lf=None):
    """(number, fields) for the RFC 4180 records of lines (split() with keep), numbered by their first line, blank
    ones skipped; d is the delimiter, one byte. A field in double quotes may hold d, a quote
    written twice and line feeds, all kept as they are (a CR before a line feed inside quotes
    too); outside quotes a quote is data unless it starts the field, and a CR may only end the
    line, which drops it. A UTF-8 byte order mark starting the file (bom: line 1 starts it) is
    dropped. With lf, a line feed inside quotes is the error "line N " + lf.

    Cost: linear; each line is scanned a few times at C speed, one without a quote split once."""
    def unquoted(no, value, last):  # a field outside quotes: a CR only ending the line
        if last and value.endswith(b"\r"):
            value = value[:-1]
        if b"\r" in value:
            raise Failure(f"line {no} holds a carriage return outside quotes, not at its end")
        return value

    it = iter(lines)
    for no, line in it:
        if no == 1 and bom and line.startswith(BOM):
            line = line[3:]
        if b"\0" in line:
            raise Failure(f"line {no} holds a NUL byte")
        if b'"' not in line:
            line = unquoted(no, line, True)
            if line:
                yield no, line.split(d)
            continue
        start, fields, at = no, [], 0
        while True:  # at the start of a field of line
            if not line.startswith(b'"', at):
                e = line.find(d, at)
                fields.append(unquoted(no, line[at:e] if e >= 0 else line[at:], e < 0))
                if e < 0:
                    break
                at = e + 1
                continue
            at, parts = at + 1, []
            while True:  # inside quotes
                q = line.find(b'"', at)
                if q < 0:  # the field goes on in the next line, the line feed (and a CR) its own
                    if lf:
                        raise Failure(f"line {start} {lf}")
                    parts += (line[at:], b"\n")
                    nxt = next(it, None)
                    if nxt is None:
                        raise Failure(f"line {start} opens a quoted field that the file never closes")
                    (no, line), at = nxt, 0
                    if b"\0" in line:
                        raise Failure(f"line {no} holds a NUL byte")
                    continue
                parts.append(line[at:q])
                if line.startswith(b'"', q + 1):  # a quote written twice
                    parts.append(b'"')
                    at = q + 2
                    continue
                at = q + 1
                break
            fields.append(b"".join(parts))
            if at == len(line) or (at == len(line) - 1 and line[at] == 13):  # 13: a CR ending the line
                break
            if line[at] != d[0]:
                raise Failure(f"line {no} has text after a closing quote (a quote inside quotes is written twice)")
            at += 1
        yield start, fields


def csv_pairs(records, name=None, element=None, header=None):
    """(number, name, element) for the records of csv_records() after its header, as pairs()
    gives them: name and element are the columns of those header names (bytes), by default the
    first two columns that the other does not take; other columns are ignored. An empty
    element names a set without adding to it; an empty name is an error. Given the header's
    fields, records holds none (a later block of a file)."""
    it = iter(records)
    no, header = (1, header) if header is not None else next(it, (1, None))
    if header is None:
        raise Failure("the file is empty, with no header row")

    def column(want, other):
        if want is None:
            free = [k for k in range(len(header)) if k != other]
            if free:
                return free[0]
            raise Failure(f"line {no}: the header has one column ({shown(header)}); a name and an element need two")
        if want not in header:
            raise Failure(f"line {no}: the header has no column '{escape(want, True)}'; its columns: {shown(header)}")
        return header.index(want)

    j = column(element, None) if element is not None else None
    i = column(name, j)
    j = column(element, i) if j is None else j
    need = max(i, j) + 1
    for no, fields in it:
        if len(fields) < need:
            raise Failure(f"line {no} has {len(fields)} field{'s' * (len(fields) != 1)}, "
                          f"and column '{escape(header[need - 1], True)}' is field {need}")
        if not fields[i]:
            raise Failure(f"line {no} has an empty name (column '{escape(header[i], True)}')")
        yield no, fields[i], fields[j]


def csv_rows(blocks, delimiter=b",", name=None, element=None):
    """(number, name, element) of a CSV file's blocks, as pairs() gives them."""
    return csv_pairs(csv_records(split(blocks, keep=True), delimiter), name, element)


def delimiter(text):
    """--delimiter's byte from its text (\\t for a tab), None for one that cannot be."""
    d = b"\t" if text == b"\\t" else text
    return d if len(d) == 1 and d not in b'"\r\n\0' else None


CSV_OPTIONS = ("name", "element", "delimiter")  # --csv's options in every front-end, each with a value


def csv_options(csv, given):
    """--csv's form from the values given of CSV_OPTIONS (bytes, by name): the name and element
    columns given and the delimiter's byte; None without --csv (csv false). A usage error for
    such an option without --csv, or a delimiter that cannot be one."""
    if not csv:
        for k in CSV_OPTIONS:
            if k in given:
                raise Usage(f"--{k} goes with --csv")
        return None
    text = given.get("delimiter", b",")
    d = delimiter(text)
    if d is None:
        raise Usage(f"--delimiter '{escape(text, True)}' is not one character other than a quote, CR, LF or NUL")
    return dict(given, delimiter=d)


def shown(columns):
    return ", ".join(f"'{escape(c, True)}'" for c in columns)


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
