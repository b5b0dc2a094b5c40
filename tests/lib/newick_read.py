"""Newick read back by DendroPy and Biopython's Bio.Phylo, for tests/named.py; run with the
Python that has them (Debian's /usr/bin/python3, python3-dendropy and python3-biopython).

stdin: a JSON list of Newick texts. stdout: one JSON object, for each reader ("dendropy",
"biopython") a list with, for each text, its nodes in preorder, tree after tree: [label,
leaf labels] for every node that has children and for a root that has none (a tree of one
node, with no leaf). A reader that is missing is named under "missing"; one that fails on a
text gives a string, its error, in that text's place. Biopython reads with
comments_are_confidence, so that a label that reads as a number stays a name.
"""
import io
import json
import sys

texts = json.load(sys.stdin)
got, missing = {}, []

try:
    import dendropy
except ImportError:
    missing.append("dendropy")
else:
    def dendropy_nodes(text):
        trees = dendropy.TreeList.get(data=text, schema="newick", suppress_internal_node_taxa=True,
                                      suppress_leaf_node_taxa=False, case_sensitive_taxon_labels=True,
                                      taxon_namespace=dendropy.TaxonNamespace(is_case_sensitive=True))
        out = []
        for tree in trees:
            for n in tree.preorder_node_iter():
                if n.child_nodes():
                    out.append([n.label, [leaf.taxon.label for leaf in n.leaf_nodes()]])
                elif n is tree.seed_node:
                    out.append([n.taxon.label if n.taxon else n.label, []])
        return out
    got["dendropy"] = dendropy_nodes

try:
    from Bio import Phylo
except ImportError:
    missing.append("Bio.Phylo")
else:
    def biopython_nodes(text):
        out = []
        for tree in Phylo.parse(io.StringIO(text), "newick", comments_are_confidence=True):
            for c in tree.find_clades(order="preorder"):
                if c.clades:
                    out.append([c.name, [leaf.name for leaf in c.get_terminals()]])
                elif c is tree.root:
                    out.append([c.name, []])
        return out
    got["biopython"] = biopython_nodes


def attempt(read, text):
    try:
        return read(text)
    except Exception as e:  # the reader's own complaint, for the test to show
        return f"{type(e).__name__}: {e}"


json.dump({"missing": missing} | {name: [attempt(read, t) for t in texts] for name, read in got.items()}, sys.stdout)
