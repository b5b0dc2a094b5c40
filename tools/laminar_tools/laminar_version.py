"""laminar_version: the version the tools' --version shows, written once, in CMakeLists.txt.

CMake fills in the placeholder below when it installs this module to share/laminar (the
manual pages get theirs the same way). Run in place from the source tree, the placeholder is
still there, and the version comes from CMakeLists.txt's project() line instead. A version
that cannot be found reads "unknown"; it never stops a tool.
Cost: one small file read, in place only. Verified: tests/manpage.py (installed, in place,
and a copy with no CMakeLists.txt beside it).
"""
import os
import re

VERSION = "@PROJECT_VERSION@"

if not re.fullmatch(r"[0-9][0-9.]*", VERSION):
    try:
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
            found = re.search(r"^project\(laminar VERSION ([0-9][0-9.]*)[ )]", f.read(), re.M)
    except (OSError, ValueError):  # no such file, or not text
        found = None
    VERSION = found[1] if found else "unknown"
