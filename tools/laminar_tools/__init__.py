"""laminar_tools: the modules of laminar's tools (laminar-named, laminar-load, laminar-dask).

    shell        what every tool does around its work: usage and failure, the error line,
                 the exit statuses, the guard for closed descriptors, the progress line
    named_sets   the input forms (lines, NAME<TAB>ELEMENT pairs, CSV, gzip) and the answer's words
    forms        laminar-named's answer in each form (--tree, --dot, --json, --jsonl, --newick)
    page         the --html page, with its template page.html
    dask_steps   the steps that laminar-dask's cluster runs, and its task graph
    laminar_version  the version, CMakeLists.txt's (filled in at install)

A tool finds the package with one line: its own folder (tools/, in the source tree) or
../share/laminar beside it (installed). The tests reach it from tests/lib/__init__.py.
"""
