"""The nesting forest as laminar-named --tree prints it, for the brute forces of tests/named.py
and tests/sql.py, so that both hold the tool to one layout.

    lines = outline(nodes, parent, label)

nodes in the order roots and children are printed (their first sets' input order); parent[node]
is None at a root; label(node) is the node's text. Each line is a node's label, two spaces more
per level. Cost: nodes squared, for the small families the tests draw.
"""


def outline(nodes, parent, label):
    lines = []

    def walk(node, depth):
        lines.append("  " * depth + label(node))
        for child in nodes:
            if parent[child] == node:
                walk(child, depth + 1)

    for node in nodes:
        if parent[node] is None:
            walk(node, 0)
    return lines
