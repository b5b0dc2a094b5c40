"""The families the tests, the benchmark and the fuzzer draw from, one generator for each kind.
Each takes the caller's random.Random, so a failure replays from the seed its script prints.

    laminar_sets(rng, m, n)  about n sets over 1..m, every two disjoint or nested
    dyadic(d)                every dyadic interval of 0..2^d-1, laminar, 2^(d+1)-1 sets
    dyadic_pairs(d, drop)    the same as --pairs lines iSTART_WIDTH<TAB>eX, in blocks
    dyadic_crossed(rng, d)   the same with an element of another leaf added to 1% of its sets
    named_pairs(rng)         a small named family as --pairs bytes, with every awkward byte
    small_named(rng)         a small named family as names and element lists, for either form
    conflicted(rng)          the same, laminar but for a few sets changed, or a chain, or crossing everywhere
    pairs_example(path)      a shipped NAME: ELEMENT ... example as --pairs bytes

Cost: linear in what they make.
"""
from laminar_tools import named_sets  # tools/ is on the path from tests/lib/__init__.py

BOM = "\ufeff"
BLANKS = " " * 3000
# Names hold no tab (it ends the name); elements may. Quotes, a backslash, COPY's \N and \.,
# SQL that must stay data, a CR inside a line, UTF-8, a U+FEFF, long runs of blanks.
NAMES = ["", " x", "o'k", 'say "hi"', "a\\b", "caf\u00e9", "\u540d", "'; DROP TABLE pairs; --", "\\N", "x\ry",
         BOM, BLANKS]
ELEMENTS = ["", " sp", "t\tab", "'", '"q"', "\\", "\\N", "\\.", "\u00fc", "\u00e9\t\u540d", "a\rb", "%_*", BOM,
            BLANKS + "b", "b" + BLANKS]


def laminar_sets(rng, m, n):
    """About n sets, every two disjoint or nested: spans of a random tree over a shuffled 1..m,
    some taken twice (equal sets), each listed in a random order."""
    perm, spans, todo = rng.sample(range(1, m + 1), m), [], [(0, m)] if m else []
    while todo and len(spans) < n:  # split a random open span, so no one branch takes all of n
        lo, hi = todo.pop(rng.randrange(len(todo)))
        cuts = [lo, *sorted(rng.sample(range(lo + 1, hi), rng.randint(0, min(4, hi - lo - 1)))), hi]
        for a, b in zip(cuts, cuts[1:]):  # a piece that is the whole span makes identical sets
            if len(spans) < n and rng.random() < 0.75:
                spans.append((a, b))
                todo += [(a, b)] * (b - a > 1 or rng.random() < 0.3)
    while len(spans) < n:  # a laminar family of distinct sets has < 2m of them
        spans.append(rng.choice(spans) if spans and rng.random() < 0.8 else (0, 0))
    sets = [rng.sample(perm[a:b], b - a) for a, b in spans]
    rng.shuffle(sets)
    return sets


def dyadic(d):
    """Widths 1, 2, 4, ..., 2^d in turn, each interval of a width by its start."""
    return [range(s, s + (1 << w)) for w in range(d + 1) for s in range(0, 1 << d, 1 << w)]


def dyadic_pairs(d, drop=None):
    """Text blocks, one per set: 22 M lines at d = 20 never sit in memory whole. With drop, the
    root lacks that element, so that it crosses every interval through it."""
    for s in dyadic(d):
        yield "".join(f"i{s.start}_{len(s)}\te{x}\n" for x in s if not (x == drop and len(s) == 1 << d))


def dyadic_crossed(rng, d, share=0.01):
    """dyadic_pairs(d) with one more element, of another leaf, in about share of all its sets,
    drawn from the intervals of width 4 to 2^(d-1): each such set crosses the interval of its
    width that holds the new element, and --all sets it aside alone. (A set of width 1 or 2
    with one more element holds every root it meets, so it would be kept, and every interval
    above it set aside.)"""
    inner = share * (2 ** (d + 1) - 1) / (2 ** (d - 1) - 2)  # the share of those intervals to change
    for s in dyadic(d):
        more = ""
        if 2 < len(s) < 1 << d and rng.random() < inner:
            x = rng.randrange((1 << d) - len(s))
            more = f"i{s.start}_{len(s)}\te{x if x < s.start else x + len(s)}\n"
        yield "".join(f"i{s.start}_{len(s)}\te{x}\n" for x in s) + more


def named_pairs(rng):
    """--pairs bytes: rows shuffled (a set's lines need not be adjacent), repeats,
    empty sets (NAME<TAB>), odd names and elements, CRLF lines, a U+FEFF starting the file or a
    name, a last line ended by a CR alone."""
    m = rng.randint(1, 8)
    if rng.random() < 0.4:
        sets = [[x - 1 for x in s] for s in laminar_sets(rng, m, rng.randint(1, 2 * m))]
    else:
        m = max(m, 3)
        sets = [rng.choices(range(m), k=rng.randint(0, m)) for _ in range(rng.randint(2, 7))]
    sets += [[] for _ in range(rng.choice((0, 0, 1, 2)))]
    rng.shuffle(sets)
    plain = rng.random() < 0.3  # names with nothing odd in them
    names = [BOM * (not plain and rng.random() < 0.1) + f"s{i}" + ("" if plain else rng.choice(NAMES))
             for i in range(len(sets))]
    label = [f"e{x}" + rng.choice(ELEMENTS) for x in range(m)]
    rows = [(n, label[x]) for n, s in zip(names, sets) for x in s]
    rows += [(n, label[x]) for n, s in zip(names, sets) for x in s if rng.random() < 0.2]  # repeats
    rows += [(n, "") for n, s in zip(names, sets) if not s or rng.random() < 0.2]
    rng.shuffle(rows)
    text = "".join(f"{n}\t{e}" + ("\r\n" if rng.random() < 0.1 else "\n") for n, e in rows)
    if not plain and rng.random() < 0.1:  # a BOM starting the file is the first name's
        text = BOM + text
    if text and rng.random() < 0.15:  # the last line ends with a CR and no line feed
        text = text.removesuffix("\n") + "\r"
    return text.encode()


def small_named(rng):
    """(names, sets as element lists in input order, repeats and all): up to 7 sets over up to
    6 elements, laminar half the time, with equal sets and repeated elements."""
    u = [f"e{i}" for i in range(rng.randint(1, 6))]
    n = rng.randint(0, 7)
    if rng.random() < 0.5:
        sets = [[u[x - 1] for x in s] for s in laminar_sets(rng, len(u), n)]
        for s in sets:
            if s and rng.random() < 0.3:
                s.append(rng.choice(s))  # a repeat
    else:
        sets = [rng.choices(u, k=rng.randint(0, 5)) for _ in range(n)]
    if sets and rng.random() < 0.3:
        sets.insert(rng.randrange(len(sets) + 1), list(rng.choice(sets)))  # an equal set
    return [f"s{i}" for i in range(len(sets))], sets


def pairs_example(path):
    """A shipped line-form example as --pairs bytes, read by the tools' own reader (a name
    ends at the first colon that ends a word: libc6:amd64: /)."""
    with open(path, "rb") as f:
        names, sets = named_sets.read_sets(named_sets.split([f.read()]))
    return b"".join(b"".join(b"%s\t%s\n" % (n, e) for e in s) or b"%s\t\n" % n for n, s in zip(names, sets))


def conflicted(rng):
    """(names, sets) for --all: a laminar family (a chain a third of the time) with one to
    three sets given an element of elsewhere or short of one, or sets drawn at random (many
    crossings); equal sets, empty sets and repeats as small_named has them."""
    u = [f"e{i}" for i in range(rng.randint(2, 9))]
    kind = rng.random()
    if kind < 0.3:
        sets = [rng.choices(u, k=rng.randint(0, 6)) for _ in range(rng.randint(2, 9))]
    else:
        if kind < 0.55:
            order = rng.sample(u, len(u))
            sets = [order[:rng.randint(1, len(u))] for _ in range(rng.randint(2, 8))]
        else:
            sets = [[u[x - 1] for x in s] for s in laminar_sets(rng, len(u), rng.randint(2, 9))]
        for s in rng.sample(sets, min(len(sets), rng.randint(1, 3))):
            if s and rng.random() < 0.4:
                s.remove(rng.choice(s))
            else:
                s.append(rng.choice(u))
    for s in sets:
        if s and rng.random() < 0.2:
            s.append(rng.choice(s))  # a repeat
    if rng.random() < 0.4:
        sets.insert(rng.randrange(len(sets) + 1), list(rng.choice(sets)))  # an equal set
    if rng.random() < 0.2:
        sets.insert(rng.randrange(len(sets) + 1), [])
    return [f"s{i}" for i in range(len(sets))], sets
