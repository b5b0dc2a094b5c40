#!/usr/bin/env python3
"""The manual pages: installed where man looks for them, and rendered without a warning.

Usage: manpage.py CMAKE BUILD_DIR    (CTest passes both)
Installs the build into a scratch prefix with `cmake --install`, then renders
PREFIX/share/man/man1/laminar.1 and laminar-named.1 with `man --warnings=w -l` (every groff
warning, undefined macros among them) and reads each NAME line with lexgrog, as the whatis
database would. The installed PREFIX/bin/laminar-named answers once, with the laminar
beside it. A failed step, or any line on standard error, fails the test. Needs man-db
(.ci/run installs it). The last line is "N passed, M failed".
"""
import os
import shutil
import subprocess
import sys
import tempfile


def run(argv):
    env = os.environ | {"LC_ALL": "C.UTF-8", "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""}
    r = subprocess.run(argv, capture_output=True, text=True, timeout=120, env=env)
    return r.returncode, r.stdout, r.stderr


SKIP = 77  # CTest's SKIP_RETURN_CODE for this test


def main():
    cmake, build = sys.argv[1:3]
    missing = [t for t in ("man", "lexgrog") if not shutil.which(t)]
    if missing:  # CTest shows a skip, not a pass: the page is still installed, just not rendered
        print(f"skip manual page: {', '.join(missing)} not found: install man-db (.ci/run does)")
        sys.exit(SKIP)
    fails = []
    with tempfile.TemporaryDirectory() as prefix:
        code, _, err = run([cmake, "--install", build, "--prefix", prefix])
        for name in ("laminar", "laminar-named"):
            page = os.path.join(prefix, "share", "man", "man1", name + ".1")
            if code != 0 or not os.path.isfile(page):
                fails += [f"cmake --install put no share/man/man1/{name}.1 (status {code}): {err.strip()}",
                          "so the page was not rendered", "nor its NAME line read"]
                continue
            c, out, e = run(["man", "--warnings=w", "-l", page])
            if c != 0 or e or f"{name.upper()}(1)" not in out:
                fails.append(f"man --warnings=w -l {name}.1: status {c}, warnings:\n{e}")
            c, out, e = run(["lexgrog", page])
            if c != 0 or e or f'"{name} - ' not in out:
                fails.append(f"lexgrog finds no NAME line in {name}.1: status {c}, {out.strip()} {e.strip()}")
        # The installed tool, with no LAMINAR: it must find the bin/laminar beside it.
        env = {k: v for k, v in os.environ.items() if k != "LAMINAR"}
        r = subprocess.run([os.path.join(prefix, "bin", "laminar-named")], input=b"a: 1 2\nb: 2 3\n",
                           capture_output=True, timeout=120, env=env)
        if r.returncode != 0 or not r.stdout.startswith(b"YES: b and a cross\n") or r.stderr:
            fails.append(f"the installed laminar-named: status {r.returncode}, {r.stdout!r} {r.stderr!r}")
    for f in fails:
        print("FAIL " + f)
    print(f"{7 - len(fails)} passed, {len(fails)} failed")
    sys.exit(1 if fails else 0)


if __name__ == "__main__":
    main()
