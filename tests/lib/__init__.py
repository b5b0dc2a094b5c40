"""What the test scripts above share, and bench/ and fuzz/ too (bench/lib and fuzz/lib are this
folder): the runner and report (harness), the /proc watches (watch), the model of the message
rules (messages), the rules as brute forces (brute), the families drawn (families), the judge of
laminar's own runs (oracle, with sort_order.cpp), the SQL engines (engines) and the Newick
readers, run by Debian's Python (newick_read).

tools/lib goes on the path here, once, so that engines and the scripts import named_sets,
the tools' own reader of the input forms, as the tools do."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools", "lib"))
