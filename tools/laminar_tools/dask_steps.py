"""dask_steps: the steps that laminar-dask's cluster runs, and the task graph that joins them.

The rule is tools/sql/crossing.sql's and forest.sql's, on pairs(pos, name, element) read from
--pairs files in blocks. A line's position is its block's index (over all files, in the order
given) times 2^40 plus its record number in the block, so numbering needs no pass over the
input. A set is known by its position (its first line's), and ordered by (size, position).

Three exchanges, each a hash partitioning done by split tasks and picked up by a reducer:
  parse (a block)   -> by name: set_rows() finds each set's position, its distinct members
                       (with each one's first position) and its size;
  sets (members)    -> by element: links() keeps each element's first position (its witness
                       order), sorts its sets by (size, position) and gives every member row
                       the next set holding the element, and for the forest the first set of
                       its size (node) and the first larger one (up);
  links             -> back to the set's own partition, each row as the set's place there and
                       its next set's position: crossing() finds the first set whose elements
                       disagree on the next set.
The least such set over all partitions is crossing.sql's a; the element partitions, which
hold the order, give the earliest set that comes next after a (nexts(): b). The names of a
and b come from the sets' partitions, the three witnesses from the elements' (the first
position of each element anywhere, as crossing.sql's firsts). The forest takes three more
exchanges: the sets' partitions ask for the names of parents and nodes by position (to the
lookups), and send each set's own row, and the lookups their answers, to writers that each
own a range of blocks, so that the files in name order hold the sets by position.

Strings stay packed() numpy arrays from the parse to the answer: they are told apart by
sorting their bytes (distinct()), and a part that many rows share (a set's name, an
element) carries each string once.
Cost: O(L) for L bytes read, plus sorts of each partition's rows (O(R log R) for R lines);
each row crosses the network three times, as numpy arrays. Memory: a worker holds its
partitions' rows, and until the answer the distinct elements with their first positions
and the member rows (element, set) of its element partitions, and each set's name, position
and size.
Verified: tests/dask.py compares every answer and forest with crossing.sql's and forest.sql's
rows on SQLite, on a cluster of three workers, one of them killed mid-run.
"""
import gzip
import operator
import os
import zlib

import numpy as np
import pandas as pd

from .named_sets import Failure, csv_pairs, csv_records, escape, pairs, split

SHIFT = 40  # a block's index is a position's high bits, the record number in it the low ones
LOW = (1 << SHIFT) - 1
NONE = -1  # no set


class BadLine(Failure):
    """A line that is not NAME<TAB>ELEMENT, with the block it is in."""

    def __init__(self, message, block):
        super().__init__(message, block)
        self.block = block

    def __str__(self):
        return self.args[0]


# ---- reading

class Changed(Failure):
    """A file that is no longer the one the run started on."""


def stamp(st):
    """What tells a file's version apart: (device, inode, size, modification time)."""
    return st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns


class Opened:
    """A file of the run, open for reading as long as it is the one the run started on: its
    stamp is checked on opening and again once read, so that a block never mixes two
    versions of it (tar's 'file changed as we read it')."""

    def __init__(self, path, stamp_):
        self.path, self.stamp = path, tuple(stamp_)

    def changed(self):
        return Changed(f"{escape(os.fsencode(self.path))} changed while it was read")

    def __enter__(self):
        self.f = open(self.path, "rb")
        if stamp(os.fstat(self.f.fileno())) != self.stamp:
            self.f.close()
            raise self.changed()
        return self.f

    def __exit__(self, kind, *_):
        try:
            if stamp(os.fstat(self.f.fileno())) != self.stamp:
                raise self.changed() from None
        finally:
            self.f.close()

    def exactly(self, f, n):
        """n bytes from f's place, which the file held when the run started."""
        data = f.read(n)
        if len(data) != n:
            raise self.changed()
        return data


def boundary(f, at, size):
    """Where the first line that starts at or after byte at of an open file of size bytes
    starts."""
    if at == 0:
        return 0
    if at >= size:
        return size
    f.seek(at - 1)
    here = at - 1
    while here < size:
        b = f.read(min(1 << 16, size - here))
        if not b:
            break
        i = b.find(b"\n")
        if i >= 0:
            return here + i + 1
        here += len(b)
    return size


def contents(block):
    """A block's bytes: the lines that start in [start, start + length) of a file, or the
    whole of a gzip file; block is (path, start, length, gzipped, stamp)."""
    path, start, length, gz, stamp_ = block
    opened = Opened(path, stamp_)
    size = stamp_[2]
    with opened as f:
        if gz:
            try:
                with gzip.GzipFile(fileobj=f, mode="rb") as z:
                    return z.read()
            except (gzip.BadGzipFile, EOFError, zlib.error) as e:
                raise Failure(f"{escape(os.fsencode(path))}: not a whole gzip file ({e})") from None
        begin, end = boundary(f, start, size), boundary(f, start + length, size)
        f.seek(begin)
        return opened.exactly(f, end - begin)


# A block is cut at a line feed, which may be inside quotes: such a file is refused.
LF = "has a line feed inside quotes, where laminar-dask's blocks may be cut (laminar-named --csv reads it)"


def rows_of(data, start, form, first=1):
    """A block's (number, name, element) rows: NAME<TAB>ELEMENT lines with form None, else CSV
    with form (delimiter, name, element, the file's header), whose first block holds it."""
    if form is None:
        return pairs(split([data], first=first))
    d, name, element, header = form
    records = csv_records(split([data], first=first, keep=True), d, start == 0, LF)
    if start == 0:
        next(records, None)
    return csv_pairs(records, name, element, header)


def where(block, index, data, form=None):
    """The block's first bad line as a BadLine naming the file and the line's number in it:
    the line feeds before the block are counted only now."""
    path, start, _, gz, stamp_ = block
    no = 1
    if not gz and start:
        opened = Opened(path, stamp_)
        with opened as f:
            left = boundary(f, start, stamp_[2])
            f.seek(0)
            while left > 0:
                no += opened.exactly(f, min(left, 1 << 20)).count(b"\n")
                left -= 1 << 20
    try:
        for _ in rows_of(data, start, form, no):
            pass
    except Failure as e:
        return BadLine(f"{escape(os.fsencode(path))}: {e}", index)
    return None


def crc(values):
    """A hash of each bytes value that is the same in every process (Python's is not)."""
    return np.fromiter(map(zlib.crc32, values), np.int64, len(values))


def parts(columns, to, k):
    """The rows of a dict of equal-length arrays split by their destination in 0..k-1."""
    to = to.astype(np.int16 if k < 1 << 15 else np.int64)  # small keys sort by radix
    order = np.argsort(to, kind="stable")
    cuts = np.searchsorted(to[order], np.arange(k + 1))
    sorted_ = {c: v[order] for c, v in columns.items()}
    return tuple({c: v[cuts[j]:cuts[j + 1]] for c, v in sorted_.items()} for j in range(k))


def objects(values):
    a = np.empty(len(values), object)
    a[:] = values
    return a


# ---- strings, packed

def packed(values):
    """Bytes values as one fixed-width numpy array and their lengths, which cross the network
    as two buffers where an object array pickles each value (2^20 leaves, 8 workers: 16.70 s
    to 14.49 s); the lengths restore the trailing NULs that numpy drops. Values of very
    unequal lengths, which would pad past four times their bytes, stay objects."""
    lengths = np.fromiter(map(len, values), np.int32, len(values))
    if len(values) and int(lengths.max()) * len(values) > 4 * int(lengths.sum(dtype=np.int64)):
        return objects(values), lengths
    return np.array(values, "S"), lengths


def unpacked(fixed, lengths):
    """packed()'s values as a list of bytes."""
    values = fixed.tolist()
    if fixed.dtype != object:
        for i in np.flatnonzero(np.char.str_len(fixed) != lengths).tolist():
            values[i] += b"\0" * (int(lengths[i]) - len(values[i]))
    return values


def strings(pieces, col):
    """A packed column of the pieces as one (values, lengths); fixed widths differ from piece
    to piece, and one piece of objects makes the whole objects."""
    lengths = column(pieces, col + "_len")
    if any(p[col].dtype == object for p in pieces):
        return objects([v for p in pieces for v in unpacked(p[col], p[col + "_len"])]), lengths
    return column(pieces, col), lengths


def distinct(fixed, lengths):
    """A code for each packed value, the same for equal values (found by sorting the bytes,
    three times faster than a dict), and where each code's value first occurs."""
    if fixed.dtype == object:
        ids = {}
        codes = np.fromiter((ids.setdefault(v, len(ids)) for v in fixed.tolist()), np.int64, len(fixed))
        return codes, np.unique(codes, return_index=True)[1]
    fixed = np.ascontiguousarray(fixed)
    n, w = len(fixed), fixed.dtype.itemsize
    _, at, codes = np.unique(fixed.view(np.dtype((np.void, w))), return_index=True, return_inverse=True)
    ends = np.zeros(n, bool)  # values that end in NUL look like their shorter selves
    some = np.flatnonzero(lengths > 0)
    ends[some] = fixed.view(np.uint8).reshape(n, w)[some, lengths[some] - 1] == 0
    if ends.any():
        _, at, codes = np.unique(codes.astype(np.int64) * (w + 1) + lengths, return_index=True, return_inverse=True)
    return codes.astype(np.int64), at


def shared(columns, to, k, col, codes, fixed, lengths):
    """parts() of rows that share a string column (col) of few distinct values, given as
    each row's code into (fixed, lengths): each part carries those it uses once (col +
    "_values", packed, with col + "_values_len") and each row's number into them (col)."""
    out = parts(dict(columns, **{col: codes}), to, k)
    for piece in out:
        used, inverse = np.unique(piece[col], return_inverse=True)
        piece[col] = inverse.astype(np.int32)
        piece[col + "_values"], piece[col + "_values_len"] = fixed[used], lengths[used]
    return out


def unshared(pieces, col):
    """shared()'s pieces joined: each row's code into the distinct values, and those values
    packed (fixed, lengths)."""
    fixed, lengths = strings(pieces, col + "_values")
    codes, at = distinct(fixed, lengths)
    start = np.cumsum([0] + [len(p[col + "_values"]) for p in pieces[:-1]])  # each piece's numbers, made ours
    rows = np.concatenate([p[col] + s for p, s in zip(pieces, start)])
    return codes[rows], fixed[at], lengths[at]


def column(pieces, c):
    return np.concatenate([p[c] for p in pieces])


def joined(pieces):
    return {c: column(pieces, c) for c in pieces[0]}


def least(codes, values, k):
    """The least value of each code 0..k-1 (each code present)."""
    return pd.Series(values).groupby(codes).min().to_numpy() if len(codes) else np.zeros(0, np.int64)


# ---- the exchanges

def parse(block, index, k, form=None):
    """A block's NAME<TAB>ELEMENT lines (or CSV records, with form) as (pos, name, element)
    rows, split by name."""
    data = contents(block)
    try:
        rows = list(rows_of(data, block[1], form))
    except Failure:
        raise where(block, index, data, form) from None
    if rows and rows[-1][0] > LOW:
        raise Failure(f"{escape(os.fsencode(block[0]))}: more than 2^{SHIFT} lines in one block")
    pos = np.fromiter((r[0] for r in rows), np.int64, len(rows)) + (index << SHIFT)
    names, names_len = packed([r[1] for r in rows])
    element, element_len = packed([r[2] for r in rows])
    named, at = distinct(names, names_len)
    names, names_len = names[at], names_len[at]
    to = (crc(unpacked(names, names_len)) % k)[named]
    return shared(dict(pos=pos, element=element, element_len=element_len), to, k, "name", named, names, names_len)


def check(block, index, form=None):
    """The block's first bad line as a BadLine, or None."""
    return where(block, index, contents(block), form)


def set_rows(s, k, pieces):
    """Set partition s: each set's position, distinct members (with each one's first position,
    for the witnesses) and size; the members go on by element, with the set's (size,
    position), its partition (home) and its place there (at)."""
    set_, names, names_len = unshared(pieces, "name")
    pos = column(pieces, "pos")
    element, element_len = strings(pieces, "element")
    held = element_len > 0  # NAME<TAB> names a set and adds nothing to it
    code, at = distinct(element[held], element_len[held])
    # The rows come in position order (blocks in order, each part in its block's order), so
    # a member's first row is its first position.
    e = max(len(at), 1)
    members, earliest = np.unique(set_[held] * e + code, return_index=True)
    m_set, m_code = members // e, members % e
    set_pos = least(set_, pos, len(names))
    size = np.bincount(m_set, minlength=len(names)).astype(np.int64)
    state = dict(name=names, name_len=names_len, pos=set_pos, size=size)
    values, lengths = element[held][at], element_len[held][at]
    to = (crc(unpacked(values, lengths)) % k)[m_code]
    out = dict(size=size[m_set], pos=set_pos[m_set], first=pos[held][earliest], home=np.full(len(m_set), s, np.int32),
               at=m_set.astype(np.int32))
    return state, shared(out, to, k, "element", m_code, values, lengths)


def links(e, k, pieces, forest):
    """Element partition e: each element's first position, and the member rows by (element,
    size, position); each row's next set holding its element (its position: the set's own
    partition knows the rest), and with forest its node (the first set of its size holding the
    element) and up (the first larger one); the rows go back to their sets' partitions."""
    code, values, lengths = unshared(pieces, "element")
    first = least(code, column(pieces, "first"), len(values))
    size, pos, home, at = (column(pieces, c) for c in ("size", "pos", "home", "at"))
    order = np.lexsort((pos, size, code))
    code, size, pos, home, at = code[order], size[order], pos[order], home[order], at[order]
    n = len(code)
    same = code[1:] == code[:-1]
    nxt_pos = np.full(n, NONE, np.int64)
    nxt_pos[:-1][same] = pos[1:][same]
    out = dict(at=at, nxt_pos=nxt_pos)
    if forest:
        nxt_size = np.full(n, NONE, np.int64)
        nxt_size[:-1][same] = size[1:][same]
        start = np.ones(n, bool)  # a row that begins an (element, size) group
        start[1:] = ~same | (size[1:] != size[:-1])
        begin = np.flatnonzero(start)
        group = np.cumsum(start) - 1
        end = np.append(begin[1:] - 1, n - 1)[group]
        larger = nxt_pos[end] != NONE  # the group's last row: the next row is larger
        out["node"] = pos[begin][group]
        out["up_size"] = np.where(larger, nxt_size[end], NONE)
        out["up_pos"] = np.where(larger, nxt_pos[end], NONE)
    state = dict(element=values, element_len=lengths, first=first, code=code, pos=pos, size=size)
    return state, parts(out, home, k)


def crossing(state, pieces):
    """Set partition's candidate for a: (size, pos) of its first set, by (size, position),
    whose elements do not all name the same next set (none counts as one); None if every set
    agrees."""
    rows = joined(pieces)
    g = pd.Series(rows["nxt_pos"]).groupby(rows["at"]).agg(["min", "max"])
    bad = g.index[g["min"] != g["max"]].to_numpy()
    if not len(bad):
        return None
    i = bad[np.lexsort((state["pos"][bad], state["size"][bad]))[0]]
    return int(state["size"][i]), int(state["pos"][i])


def nexts(known, a):
    """Element partition's candidate for b: the least (size, pos) of the sets that come next
    after a for a's elements here, or None."""
    if a is None:
        return None
    i = np.flatnonzero(known["pos"][:-1] == a[1])
    i = i[known["code"][i + 1] == known["code"][i]] + 1
    if not len(i):
        return None
    j = i[np.lexsort((known["pos"][i], known["size"][i]))[0]]
    return int(known["size"][j]), int(known["pos"][j])


def pair(a, bs):
    """crossing.sql's (a_size, a_pos, b_size, b_pos), or None."""
    if a is None:
        return None
    b = least_of(bs)
    if b is None:
        raise Failure("the set found to disagree has no next set: the cluster's answer is inconsistent")
    return a + b


def least_of(candidates):
    """The least of the candidates that are not None, or None."""
    found = [c for c in candidates if c is not None]
    return min(found) if found else None


# ---- the answer

def string_at(state, col, i):
    """Row i's value of a packed column."""
    return unpacked(state[col][i:i + 1], state[col + "_len"][i:i + 1])[0]


def names_of(state, pair):
    """Set partition's part of the answer: its number of sets, the names of pair's sets in it,
    and its first empty set (position, name) or None."""
    found = {}
    if pair is not None:
        for p in (pair[1], pair[3]):
            i = np.flatnonzero(state["pos"] == p)
            if len(i):
                found[p] = string_at(state, "name", i[0])
    empty = np.flatnonzero(state["size"] == 0)
    e = empty[np.argmin(state["pos"][empty])] if len(empty) else None
    return len(state["pos"]), found, None if e is None else (int(state["pos"][e]), string_at(state, "name", e))


def witnesses(known, pair):
    """Element partition's candidates for the three witnesses of pair: for in both, only in
    a and only in b, (first position, element) of the first such element here, or None."""
    if pair is None:
        return None, None, None
    in_a = set(known["code"][known["pos"] == pair[1]].tolist())
    in_b = set(known["code"][known["pos"] == pair[3]].tolist())
    out = []
    for kind in (in_a & in_b, in_a - in_b, in_b - in_a):
        if not kind:
            out.append(None)
            continue
        i = min(kind, key=lambda c: known["first"][c])
        out.append((int(known["first"][i]), string_at(known, "element", i)))
    return tuple(out)


def answer(pair, named, found):
    """("NO", number of sets) or ("YES", a, b, in both, only in a, only in b), all bytes."""
    if pair is None:
        return "NO", sum(n for n, _, _ in named)
    name_at = {}
    for _, f, _ in named:
        name_at.update(f)
    kinds = [min((c[j] for c in found if c[j] is not None), default=None) for j in range(3)]
    if any(k is None for k in kinds):
        raise Failure("the sets found to cross lack a witness: the cluster's answer is inconsistent")
    return ("YES", name_at[pair[1]], name_at[pair[3]]) + tuple(k[1] for k in kinds)


# ---- the forest

def spread(pos, k):
    """A position's partition for the name lookups: its bits mixed, so that blocks spread."""
    return ((pos.astype(np.uint64) * np.uint64(0x9E3779B97F4A7C15)) >> np.uint64(40)).astype(np.int64) % k


def writer_of(pos, blocks, t):
    return (pos >> SHIFT) * t // blocks


def forest_requests(k, blocks, t, state, pieces):
    """Set partition's rows of forest.sql: its own (pos, name, size, node if its own) go to the
    writer of its block range; lookups of the names of parents and of other nodes go by
    position; its name table goes by position too."""
    rows = pd.DataFrame(joined(pieces))
    g = rows.groupby("at").agg(node=("node", "min"))
    ups = rows[rows["up_pos"] != NONE].sort_values(["at", "up_size", "up_pos"]).drop_duplicates("at")
    node = np.full(len(state["pos"]), NONE, np.int64)
    node[g.index.to_numpy()] = g["node"].to_numpy()
    parent = np.full(len(state["pos"]), NONE, np.int64)
    parent[ups["at"].to_numpy()] = ups["up_pos"].to_numpy()
    name = objects(unpacked(state["name"], state["name_len"]))
    own = dict(pos=state["pos"], name=name, size=state["size"],
               self_node=(node == state["pos"]) | (state["size"] == 0))
    ask_p = parent != NONE
    ask_n = (node != NONE) & (node != state["pos"])
    asks = dict(pos=np.concatenate([state["pos"][ask_p], state["pos"][ask_n]]),
                kind=np.concatenate([np.zeros(ask_p.sum(), np.int64), np.ones(ask_n.sum(), np.int64)]),
                target=np.concatenate([parent[ask_p], node[ask_n]]))
    table = dict(pos=state["pos"], name=name)
    return (parts(own, writer_of(state["pos"], blocks, t), t), parts(asks, spread(asks["target"], k), k),
            parts(table, spread(state["pos"], k), k))


def lookup(blocks, t, tables, asks):
    """The names asked for, by position; the answers go to the writers of the askers."""
    table, ask = joined(tables), joined(asks)
    names = pd.Series(table["name"], index=table["pos"])
    out = dict(pos=ask["pos"], kind=ask["kind"], name=objects(names[ask["target"]].to_numpy()) if len(ask["pos"])
               else objects([]))
    return parts(out, writer_of(ask["pos"], blocks, t), t)


def write(path, own, answers, empties):
    """One file of the forest: its sets by position, as NAME<TAB>SIZE<TAB>PARENT<TAB>NODE with
    names escaped (named_sets.escape) and an empty PARENT for a root."""
    mine, got = joined(own), joined(answers)
    order = np.argsort(mine["pos"])
    index = pd.Series(np.arange(len(order)), index=mine["pos"][order])
    n = len(order)
    parent, node = [b""] * n, [None] * n
    at = index[got["pos"]].to_numpy() if len(got["pos"]) else np.zeros(0, np.int64)
    for i, kind, name in zip(at.tolist(), got["kind"].tolist(), got["name"]):
        if kind == 0:
            parent[i] = name
        else:
            node[i] = name
    empty = min((e for e in empties if e is not None), default=None)
    lines = []
    for j, i in enumerate(order.tolist()):
        name, size = mine["name"][i], int(mine["size"][i])
        own_node = empty[1] if size == 0 else (name if mine["self_node"][i] else node[j])
        lines.append(f"{escape(name)}\t{size}\t{escape(parent[j])}\t{escape(own_node)}\n")
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.writelines(lines)
    return n


# ---- the graph

def graph(blocks, k, forest_dir, run, forms=None):
    """The task graph for the blocks (path, start, length, gzipped, stamp), k partitions a stage,
    the forest written into forest_dir unless it is None, and run a name of this run's own
    (a scheduler shares results between graphs by their keys): the graph and the keys of
    the answer (and of the forest's count of sets). forms[i] is block i's CSV form, if any."""
    dsk, P = {}, len(blocks)

    def retag(x):  # every key of the graph carries the run's name
        if isinstance(x, tuple) and x and isinstance(x[0], str) and not callable(x[0]):
            return (f"{x[0]}-{run}",) + x[1:]
        if isinstance(x, tuple):
            return tuple(retag(v) for v in x)
        if isinstance(x, list):
            return [retag(v) for v in x]
        return x

    for i, block in enumerate(blocks):
        dsk[("parse", i)] = (parse, task_arg(block), i, k, task_arg(forms[i]) if forms else None)
    split_keys(dsk, "parse", P, k, None)
    for s in range(k):
        dsk[("sets", s)] = (set_rows, s, k, [("parse-out", i, s) for i in range(P)])
    split_keys(dsk, "sets", k, k, 1)
    for e in range(k):
        dsk[("links", e)] = (links, e, k, [("sets-out", s, e) for s in range(k)], forest_dir is not None)
    split_keys(dsk, "links", k, k, 1)
    for s in range(k):
        dsk[("sets-state", s)] = (operator.getitem, ("sets", s), 0)
        dsk[("links-state", s)] = (operator.getitem, ("links", s), 0)
        dsk[("crossing", s)] = (crossing, ("sets-state", s), [("links-out", e, s) for e in range(k)])
    dsk[("a",)] = (least_of, [("crossing", s) for s in range(k)])
    for e in range(k):
        dsk[("nexts", e)] = (nexts, ("links-state", e), ("a",))
    dsk[("pair",)] = (pair, ("a",), [("nexts", e) for e in range(k)])
    for s in range(k):
        dsk[("names", s)] = (names_of, ("sets-state", s), ("pair",))
        dsk[("witnesses", s)] = (witnesses, ("links-state", s), ("pair",))
    dsk[("answer",)] = (answer, ("pair",), [("names", s) for s in range(k)], [("witnesses", e) for e in range(k)])
    keys = [("answer",)]
    if forest_dir is not None:
        t = k
        for s in range(k):
            dsk[("asks", s)] = (forest_requests, k, P, t, ("sets-state", s), [("links-out", e, s) for e in range(k)])
            for j in range(3):
                dsk[("asks-part", s, j)] = (operator.getitem, ("asks", s), j)
        for j in range(t):
            for s in range(k):
                dsk[("own", s, j)] = (operator.getitem, ("asks-part", s, 0), j)
        for j in range(k):
            for s in range(k):
                dsk[("ask", s, j)] = (operator.getitem, ("asks-part", s, 1), j)
                dsk[("table", s, j)] = (operator.getitem, ("asks-part", s, 2), j)
            dsk[("lookup", j)] = (lookup, P, t, [("table", s, j) for s in range(k)], [("ask", s, j) for s in range(k)])
        for j in range(k):
            for w in range(t):
                dsk[("told", j, w)] = (operator.getitem, ("lookup", j), w)
        empties = [(operator.getitem, ("names", s), 2) for s in range(k)]
        for w in range(t):
            dsk[("write", w)] = (write, os.path.join(forest_dir, f"part-{w:05d}.tsv"), [("own", s, w) for s in range(k)],
                                 [("told", j, w) for j in range(k)], empties)
        dsk[("forest",)] = (sum, [("write", w) for w in range(t)])
        keys.append(("forest",))
    return {retag(key): retag(task) for key, task in dsk.items()}, [retag(key) for key in keys]


def task_arg(block):
    """A block as a task's argument: lists, which Dask neither runs nor takes for keys as it
    may a tuple."""
    return [list(v) if isinstance(v, tuple) else v for v in block]


def split_keys(dsk, stage, n, k, at):
    """Keys (stage-out, i, j) for part j of the output of (stage, i) (of its item at, if set)."""
    for i in range(n):
        src = (stage, i)
        if at is not None:
            dsk[(stage + "-parts", i)] = (operator.getitem, (stage, i), at)
            src = (stage + "-parts", i)
        for j in range(k):
            dsk[(stage + "-out", i, j)] = (operator.getitem, src, j)
