"""forms: laminar-named's answers, in each of its forms (text, --tree, --dot, --json, --jsonl,
--newick, --html), picked from one table, FORMS, so that an unknown form cannot fall through
to another.

On NO, and on --all's YES, the forms are given one value, a Forest, that the tool's sweep
builds once: the nodes in outline order with their names, size, parent and own elements, and
the sets set aside. On YES without --all they are given laminar's pair; --crosses NAME has a
table of its own, CROSSES. Names and elements are bytes; a form shows them as
named_sets.reported shows them, or in its own escapes (JSON, DOT, Newick, the page's JSON).

Cost: linear in the forest (nodes, names, elements), a few thousand pieces of text at a time,
never the whole answer; a chain of nested sets is walked without recursion, whatever its depth.
Verified: tests/named.py (every form's bytes in a table, --json read by json and jq, --newick
by DendroPy and Bio.Phylo, --dot by Graphviz), tests/page.py (--html in Chromium).
"""
import json
from array import array
from collections import namedtuple
from itertools import chain

from . import page
from .named_sets import crossing_lines, escape, no_head, reported, yes_head, yes_lines


Aside = namedtuple("Aside", "names first size partner both only_a only_b")


class Forest:
    """The nesting forest of a laminar family, nodes in outline order (roots, then each node's
    children, in input order), each node before its children. For node i:
        names(i)   its equal sets' names (bytes, input order)
        first[i]   its first set's input position
        size[i]    its distinct elements
        parent[i]  its parent's place in this order, -1 for a root
        depth[i]   0 for a root
        own(i)     the ids of the elements that no child holds (1-based into the elements)
    count is the number of sets. With --all, aside holds the sets set aside in the order met,
    each an Aside (their names, the partner's node, the first id in both, only in them, only in
    the partner; and its first set's position and its size), and shared the ids in both of a set set aside and its partner with how many
    such pairs hold them, the most often first; kept is the number of sets kept.

    Built from the sweep's node (node[s], the first set equal to set s; -1 for a set set aside),
    parent (by input position, -1 for a root), size by position, home (each element's smallest
    node, by position, -1 for none) and the entries set aside by position. Flat arrays, cut by
    node, and no object a node: 2^18 nodes cost a few MB."""

    def __init__(self, names, node, parent, size, home, aside=(), shared=()):
        n = len(names)
        self.count = n
        nodes = array("i", (s for s in range(n) if node[s] == s))
        kids, at = grouped(n + 1, array("i", (parent[s] if parent[s] >= 0 else n for s in nodes)), nodes)
        self.first, self.size, self.parent, self.depth = array("i"), array("q"), array("i"), array("i")
        place = array("i", [-1]) * n
        stack = kids[at[n]:at[n + 1]][::-1]  # n stands above the roots
        while stack:
            s = stack.pop()
            place[s] = len(self.first)
            p = place[parent[s]] if parent[s] >= 0 else -1
            self.first.append(s)
            self.size.append(size[s])
            self.parent.append(p)
            self.depth.append(self.depth[p] + 1 if p >= 0 else 0)
            stack.extend(kids[at[s]:at[s + 1]][::-1])
        del kids, at, stack
        kept = [s for s in range(n) if node[s] >= 0]
        self._names, self.name_at = grouped(len(self.first), array("i", (place[node[s]] for s in kept)),
                                            [names[s] for s in kept], lambda m: [None] * m)
        del kept
        owned = array("i", (e for e in range(len(home)) if home[e] >= 0))
        self._own, self.own_at = grouped(len(self.first), array("i", (place[home[e]] for e in owned)), owned)
        self.aside = [Aside([names[s] for s in sets], sets[0], size[sets[0]], place[p], *three) for sets, p, *three in aside]
        self.shared = shared
        self.kept = n - sum(len(x.names) for x in self.aside)

    def __len__(self):
        return len(self.first)

    def names(self, i):
        return self._names[self.name_at[i]:self.name_at[i + 1]]

    def own(self, i):
        return self._own[self.own_at[i]:self.own_at[i + 1]]


def grouped(m, keys, values, kind=lambda n: array("i", bytes(4 * n))):
    """The values grouped by their keys, in 0..m-1, each group in the order given: (flat, start),
    group j being flat[start[j]:start[j + 1]]."""
    start = array("i", bytes(4 * (m + 1)))
    for k in keys:
        start[k + 1] += 1
    for j in range(m):
        start[j + 1] += start[j]
    at, flat = array("i", start), kind(start[m])
    for k, v in zip(keys, values):
        flat[at[k]] = v
        at[k] += 1
    return flat, start

    def own(self, i):
        return self._own[self.own_at[i]:self.own_at[i + 1]]


def witnesses(a, b):
    """The first id (in input order) in both sets, only in a, only in b; None for none."""
    a, b = set(a), set(b)
    return min(a & b, default=None), min(a - b, default=None), min(b - a, default=None)


FEW, WIDE = 10, 1000  # a node's names that --tree and --dot show: at most FEW, WIDE characters


def joined(texts):
    """A node's shown names joined by ' = ', its first few only (within FEW and WIDE, the first
    whole) and how many more: a line of --tree or a label of --dot stays short whatever the node."""
    n, width = 1, len(texts[0])
    while n < min(len(texts), FEW) and width + 3 + len(texts[n]) <= WIDE:
        width += 3 + len(texts[n])
        n += 1
    return " = ".join(texts[:n]) + (f" and {len(texts) - n} more" if n < len(texts) else "")


def encoded(pieces):
    return map(str.encode, pieces)


# ---- text and --tree

def text(f, elements):
    if f.aside:
        return encoded(aside_lines(f, elements))
    return [(no_head(f.count) + "\n").encode()]


def tree(f, elements):
    lines = (f"{'  ' * f.depth[i]}{joined([reported(x) for x in f.names(i)])} ({f.size[i]})\n" for i in range(len(f)))
    if f.aside:
        return encoded(chain(aside_lines(f, elements), [kept_head(f.kept) + "\n"], lines))
    return encoded(chain([no_head(f.count) + "\n"], lines))


SHOWN = 10  # the elements most often behind the conflicts that the text shows


def aside_lines(f, elements):
    """--all's text on YES: the count, each set set aside in the words of the YES answer, then
    the elements most often in both of a set set aside and its partner."""
    n, m = f.count, f.count - f.kept
    rest = f"no two of the other {f.kept} cross" if f.kept > 1 else "the other one is kept"
    yield f"YES: {m} of the {n} sets are set aside; {rest}\n"
    for x in f.aside:
        three = (elements[e - 1] for e in (x.both, x.only_a, x.only_b))
        yield from crossing_lines(joined([reported(y) for y in x.names]), reported(f.names(x.partner)[0]), *three)
    for e, c in f.shared[:SHOWN]:
        yield f"in both in {c} of the {len(f.aside)} conflicts: {reported(elements[e - 1])}\n"


def kept_head(n):
    """The head of the kept sets' forest under --all --tree."""
    if n > 1:
        return f"NO: no two of the {n} sets kept cross (every two are disjoint or nested)"
    return f"NO: {n} set kept, so no two cross"


def text_yes(names, sets, elements, a, b):
    both, only_a, only_b = (elements[i - 1] for i in witnesses(sets[a], sets[b]))
    return encoded(yes_lines(names[a], names[b], both, only_a, only_b))


# ---- --dot

def dot_string(*texts):
    """A DOT string of shown texts, a line break of the label between them."""
    return '"' + "\\n".join(t.replace("\\", "\\\\").replace('"', '\\"') for t in texts) + '"'


def shortened(text, pos=None):
    """A shown text within WIDE characters, for DOT, whose quoted strings stop at 16384 bytes.
    With pos, a node ID: a cut ID ends with its set's position, so that two never meet."""
    if len(text) <= WIDE:
        return text
    return text[:WIDE] + "..." + (f" (set {pos + 1})" if pos is not None else "")


def dot(f, elements):
    """The forest; on --all's YES, each entry set aside a red node too, joined to its partner by
    a red line that names the first element in both."""
    ids = [dot_string(shortened(reported(f.names(i)[0]), f.first[i])) for i in range(len(f))]
    head = next(aside_lines(f, elements)).rstrip("\n") if f.aside else no_head(f.count)
    out = [f"digraph laminar {{\n  // {shortened(head)}\n"]
    for i in sorted(range(len(f)), key=f.first.__getitem__):  # nodes in input order, edges in outline order
        out.append(f"  {ids[i]} [label={dot_string(joined([shortened(reported(x)) for x in f.names(i)]) + f' ({f.size[i]})')}];\n")
    out += [f"  {ids[f.parent[i]]} -> {ids[i]};\n" for i in range(len(f)) if f.parent[i] >= 0]
    for x in f.aside:
        at = dot_string(shortened(reported(x.names[0]), x.first))
        shown = joined([shortened(reported(y)) for y in x.names]) + f" ({x.size})"
        out.append(f"  {at} [color=red, label={dot_string(shown, f'only here: {shortened(reported(elements[x.only_a - 1]))}')}];\n")
        out.append(f"  {at} -> {ids[x.partner]} [dir=none, color=red, label={dot_string(f'in both: {shortened(reported(elements[x.both - 1]))}')}];\n")
    return encoded(out + ["}\n"])


def dot_yes(names, sets, elements, a, b):
    both, only_a, only_b = (elements[i - 1] for i in witnesses(sets[a], sets[b]))
    na, nb = reported(names[a]), reported(names[b])
    ia, ib = dot_string(shortened(na, a)), dot_string(shortened(nb, b))
    size_a, size_b = len(set(sets[a])), len(set(sets[b]))
    head = yes_head(na, nb)
    return encoded([
        f"digraph laminar {{\n  // {shortened(head)}\n  label={dot_string(shortened(head))};\n  node [color=red];\n",
        f"  {ia} [label={dot_string(f'{shortened(na)} ({size_a})', f'only here: {shortened(reported(only_a))}')}];\n",
        f"  {ib} [label={dot_string(f'{shortened(nb)} ({size_b})', f'only here: {shortened(reported(only_b))}')}];\n",
        f"  {ia} -> {ib} [dir=none, color=red, label={dot_string(f'in both: {shortened(reported(both))}')}];\n}}\n"])


# ---- --json

def as_json(*parts):
    """JSON text as UTF-8, a few thousand pieces at a time. A byte that is not UTF-8 came in as
    a lone surrogate U+DC80..U+DCFF (surrogateescape) and goes out as its JSON escape \\udcXX:
    valid UTF-8 holds no surrogate, so the mapping is one-to-one, and Python's json reads it back
    to the same bytes with surrogateescape."""
    batch = []
    for piece in chain.from_iterable(parts):
        batch.append(piece)
        if len(batch) == 4096:
            yield "".join(batch).encode("utf-8", "backslashreplace")
            batch = []
    yield "".join(batch).encode("utf-8", "backslashreplace")


def json_string(b):
    """A name or element as a JSON string."""
    return json.dumps(b.decode("utf-8", "surrogateescape"), ensure_ascii=False)


def json_forest(f):
    """The forest as a JSON array of nested nodes, {"names", "size", "children"}, closed by
    depth: a chain of nested sets is as deep as it is long, past any recursion limit."""
    yield "["
    opened, first = 0, True
    for i in range(len(f)):
        while opened > f.depth[i]:
            yield "]}"
            opened -= 1
            first = False
        names = ",".join(map(json_string, f.names(i)))
        yield f'{"," * (not first)}{{"names":[{names}],"size":{f.size[i]},"children":['
        opened += 1
        first = True
    yield "]}" * opened + "]"


def as_json_forest(f, elements):
    if not f.aside:
        return as_json([f'{{"verdict":"NO","sets":{f.count},"forest":'], json_forest(f), ["}\n"])
    entries = (f'{"," * (j > 0)}{x}' for j, x in enumerate(aside_json(f, elements, lambda x: json_string(f.names(x.partner)[0]))))
    shared = (f'{"," * (j > 0)}{{"element":{json_string(elements[e - 1])},"conflicts":{c}}}' for j, (e, c) in enumerate(f.shared))
    return as_json([f'{{"verdict":"YES","sets":{f.count},"set_aside":['], entries, ['],"shared":['], shared,
                    ['],"forest":'], json_forest(f), ["}\n"])


def json_yes(names, sets, elements, a, b):
    both, only_a, only_b = (elements[i - 1] for i in witnesses(sets[a], sets[b]))
    return as_json([f'{{"verdict":"YES","sets":{len(names)},"a":{json_string(names[a])},"b":{json_string(names[b])},'
                    f'"in_both":{json_string(both)},"only_a":{json_string(only_a)},"only_b":{json_string(only_b)}}}\n'])


# ---- --jsonl

def aside_json(f, elements, partner, key="names"):
    """Each entry set aside as a JSON object, its names under key, partner(x) its partner."""
    for x in f.aside:
        yield (f'{{"{key}":[{",".join(map(json_string, x.names))}],"partner":{partner(x)},"in_both":{json_string(elements[x.both - 1])},'
               f'"only_a":{json_string(elements[x.only_a - 1])},"only_b":{json_string(elements[x.only_b - 1])}}}')


def jsonl(f, elements):
    """One JSON object a line, at any depth: the verdict, then on --all's YES each entry set
    aside (its partner by id) and each element in both with its count, then every node with its
    id (its place in outline order), its parent's id (null for a root), its names and size."""
    head = f'{{"verdict":"{"YES" if f.aside else "NO"}","sets":{f.count}' + (f',"kept":{f.kept}}}' if f.aside else "}")
    aside = aside_json(f, elements, lambda x: x.partner, "set_aside")
    shared = (f'{{"element":{json_string(elements[e - 1])},"conflicts":{c}}}' for e, c in f.shared)
    nodes = (f'{{"id":{i},"parent":{f.parent[i] if f.parent[i] >= 0 else "null"},"names":[{",".join(map(json_string, f.names(i)))}],'
             f'"size":{f.size[i]}}}' for i in range(len(f)))
    return as_json(line for line in chain([head], aside, shared, nodes) for line in (line, "\n"))


# ---- --newick

def newick(f, elements):
    """The forest in Newick, a tree a line: each node as (its children, then the elements that no
    child holds)'its names', every label quoted. Inside quotes nothing can fake a report, so a
    label is the name itself, escaped only as --tree escapes bytes (control bytes and bytes that
    are not UTF-8 as \\xHH), a quote doubled. The empty sets' node is left out: a tree of one
    node is a leaf to every reader, which would count it as an element."""
    def quoted(text):
        return "'" + text.replace("'", "''") + "'"

    def label(i):
        return quoted(" = ".join(escape(x) for x in f.names(i)))

    opened, first = [], True
    for i in chain(range(len(f)), [None]):
        d = 0 if i is None else f.depth[i]
        while len(opened) > d:
            c = opened.pop()
            leaves = ",".join(quoted(escape(elements[e - 1])) for e in f.own(c))
            yield f"{',' * bool(leaves and not first)}{leaves}){label(c)}{';' * (not opened)}"
            first = False
        if i is None:
            break
        if not f.size[i]:  # the empty sets: a root, and no element
            continue
        if not d:
            yield "\n" * (not first)
        yield "," * (d > 0 and not first) + "("
        opened.append(i)
        first = True
    yield "\n" * (not first)


def as_newick(f, elements):
    return encoded(newick(f, elements))


# ---- --html

def html(f, elements):
    head = next(aside_lines(f, elements)).rstrip("\n") if f.aside else no_head(f.count)
    return encoded(page.forest(head, f, elements))


def html_yes(names, sets, elements, a, b):
    return encoded(page.crossing(names[a], names[b], sets[a], sets[b], elements))


# ---- --crosses NAME

def crosses_text(names, s, found, elements):
    """A head line, then each set that crosses set s in the words of the YES answer."""
    yield f"{reported(names[s])} crosses {len(found)} of the other {len(names) - 1} sets\n".encode()
    for t, both, only_t, only_s in found:
        yield from encoded(yes_lines(names[t], names[s], *(elements[e - 1] for e in (both, only_t, only_s))))


def crosses_json(names, s, found, elements):
    entries = (f'{"," * (j > 0)}{{"name":{json_string(names[t])},"in_both":{json_string(elements[b - 1])},"only_a":{json_string(elements[x - 1])},'
               f'"only_b":{json_string(elements[y - 1])}}}' for j, (t, b, x, y) in enumerate(found))
    return as_json([f'{{"crosses":{json_string(names[s])},"sets":{len(names)},"crossing":['], entries, ["]}\n"])


CROSSES = {None: crosses_text, "json": crosses_json}  # the forms of --crosses NAME


# Each form: (the answer on NO, from the Forest and the elements; the answer on YES, from the
# names, the sets of ids, the elements and laminar's pair). --tree and --newick answer YES as text.
FORMS = {
    None: (text, text_yes),
    "tree": (tree, text_yes),
    "dot": (dot, dot_yes),
    "json": (as_json_forest, json_yes),
    "jsonl": (jsonl, json_yes),
    "newick": (as_newick, text_yes),
    "html": (html, html_yes),
}
