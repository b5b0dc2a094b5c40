"""What the test scripts above share (fuzz/replay.py and bench/named.py too): the runner and
report (harness), the /proc watches (watch), the model of the message rules (messages), the
brute force (oracle, with sort_order.cpp), the --tree layout the named-sets brute forces share
(outline), the SQL engines (engines) and the Newick readers, run by Debian's Python
(newick_read)."""
