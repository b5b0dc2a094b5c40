"""What the test scripts above share (fuzz/replay.py and bench/named.py too): the runner and
report (harness), the /proc watches (watch), the model of the message rules (messages), the
brute force (oracle, with sort_order.cpp), the --tree layout the named-sets brute forces share
(outline), the SQL engines (engines) and the Newick readers, run by Debian's Python
(newick_read).

tools/lib goes on the path here, once, so that engines and the scripts import named_sets,
the tools' own reader of the input forms, as the tools do."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools", "lib"))
