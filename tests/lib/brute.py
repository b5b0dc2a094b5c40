"""The rules the programs are held to, written as plainly as a brute force should be: every
pair of sets, every set against every other. Sets are Python sets (or, for crosses, bit
masks), in input order.

    crosses(a, b)            two sets share an element and neither holds the other
    crossing(sets)           whether any two cross
    witnesses(a, b, first)   the first element of each kind: in both, only in a, only in b
    forest(sets)             the forest of a laminar family, as (node, parent) by index
    forest_words(sets)       forest.sql's node and parent by its words, on any family
    set_aside(sets)          --all's rule: the sets kept, and those set aside with their partners

Cost: O(n^2) set operations for n sets, for the tests' families of tens of sets.
Used by oracle.py (laminar's own runs), tests/named.py, tests/sql.py, tests/dask.py and
fuzz/replay.py, so that each rule is written once.
"""


def crosses(a, b):
    both = a & b
    return bool(both) and both != a and both != b


def crossing(sets):
    return any(crosses(a, b) for a in sets for b in sets)


def witnesses(a, b, first):
    """first maps each element to its place in the input; the smallest place wins."""
    return tuple(min(k, key=first.__getitem__) for k in (a & b, a - b, b - a))


def forest(sets):
    """Equal sets are one node, the first of them standing for all: node[i] is the index of
    the first set equal to set i. parent[i] is the node of the smallest set strictly holding
    set i, None at a root; the empty sets meet no set, so their node is a root."""
    node = [next(j for j, t in enumerate(sets) if t == s) for s in sets]
    parent = []
    for s in sets:
        above = [j for j, t in enumerate(sets) if s and s < t]
        parent.append(node[min(above, key=lambda j: len(sets[j]))] if above else None)
    return node, parent


def forest_words(sets):
    """forest.sql's rows by its words, defined on any family: node[i], the first set of set
    i's size that meets it (the first empty set for an empty one); parent[i], the first by
    (size, position) of the larger sets that meet it, None for none. On a laminar family
    these are forest()'s."""
    empty = [j for j, t in enumerate(sets) if not t]
    node, parent = [], []
    for s in sets:
        node.append(next((j for j, t in enumerate(sets) if len(t) == len(s) and t & s), empty[0] if empty else None))
        up = [j for j, t in enumerate(sets) if len(t) > len(s) and t & s]
        parent.append(min(up, key=lambda j: (len(sets[j]), j)) if up else None)
    return node, parent


def set_aside(sets):
    """--all's rule, on any family: the sets in order of size, ties by position; a set is kept
    when it crosses no set kept before it, else set aside, with as partner the first (by
    position) of the kept sets it crosses that no kept set strictly holds; a set equal to one
    set aside goes with it. Returns (kept positions, [[positions, partner], ...] in the order
    met)."""
    kept, aside = [], []
    for t in sorted(range(len(sets)), key=lambda i: len(sets[i])):
        crossed = [j for j in kept if crosses(sets[t], sets[j])]
        if not crossed:
            kept.append(t)
            continue
        same = [x for x in aside if sets[x[0][0]] == sets[t]]
        if same:
            same[0][0].append(t)
            continue
        aside.append([[t], min(j for j in crossed if not any(sets[j] < sets[i] for i in kept))])
    return sorted(kept), aside


def rows(names, sets, node, parent):
    """(name, size, parent, node) of every set, by position, as forest.sql gives them: parent
    and node named by their first sets."""
    name = lambda j: None if j is None else names[j]
    return [(n, len(s), name(p), name(k)) for n, s, p, k in zip(names, sets, parent, node)]


def json_rows(forest, names):
    """The same rows from laminar-named --json's nested nodes, in the order of names (every
    name of the family, by position)."""
    got, stack = {}, [(t, None) for t in forest]
    while stack:
        t, up = stack.pop()
        got.update((n, (n, t["size"], up, t["names"][0])) for n in t["names"])
        stack.extend((c, t["names"][0]) for c in t["children"])
    return [got.get(n) for n in names]
