"""What the test scripts above share, and bench/ and fuzz/ too (their scripts put tests/ on the
path, the one bootstrap line of tests/README.md): the runner and report (harness), the /proc watches (watch), the model of the message
rules (messages), the rules as brute forces (brute), the families drawn (families), the judge of
laminar's own runs (oracle, with sort_order.cpp), the SQL engines (engines) and the Newick
readers, run by Debian's Python (newick_read).

tools/ goes on the path here, once, so that engines and the scripts import the package
laminar_tools (named_sets, the tools' own reader of the input forms; shell's Failure) as the
tools do."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
