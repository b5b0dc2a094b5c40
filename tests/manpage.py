#!/usr/bin/env python3
"""The manual page: installed where man looks for it, and rendered without a warning.

Usage: manpage.py CMAKE BUILD_DIR    (CTest passes both; CASE=text runs only the checks whose
name holds it)
Installs the build into a scratch prefix with `cmake --install`, then renders
PREFIX/share/man/man1/laminar.1 with `man --warnings=w -l` (every groff warning, undefined
macros and lines that cannot be broken or adjusted among them) at 60, 80 and 120 columns, and
reads its NAME line with lexgrog, as the whatis database would; ldd shows that the installed
program needs no sanitizer library. A failed step, or any line on
standard error, fails its check. Needs man-db (.ci/run installs it): without it only the
install is checked, the rest are skips, and the exit status is 77 (CTest: skipped).
"""
import os
import shutil
import tempfile

import harness

WIDTHS = (60, 80, 120)


def run(argv, width=80):
    env = os.environ | {"LC_ALL": "C.UTF-8", "MANWIDTH": str(width), "MAN_KEEP_FORMATTING": ""}
    got = harness.run(argv, env=env)
    return got["status"], got["out"].decode(errors="replace"), got["err"].decode(errors="replace")


def main(cmake, build):
    report = harness.Report()
    checks = ["installed as share/man/man1/laminar.1"] + [f"renders at {w} columns without a warning" for w in WIDTHS] \
        + ["lexgrog reads its NAME line"]
    missing = [t for t in ("man", "lexgrog") if not shutil.which(t)]
    with tempfile.TemporaryDirectory() as prefix:
        code, _, err = run([cmake, "--install", build, "--prefix", prefix])
        page = os.path.join(prefix, "share", "man", "man1", "laminar.1")
        installed = report.check(checks[0], code == 0 and os.path.isfile(page), f"  status {code}\n" + harness.show("stderr", err))
        # The sanitizer runtimes are linked in, so a copy runs where no compiler is.
        alone = "installed bin/laminar needs no sanitizer library"
        if report.wanted(alone):
            if not shutil.which("ldd"):
                report.skip(alone, "ldd not found")
            else:
                code, out, err = run(["ldd", os.path.join(prefix, "bin", "laminar")])
                report.check(alone, code == 0 and "libc.so" in out and not any(l in out for l in ("libasan", "libubsan")),
                             f"  status {code}\n" + harness.show("ldd", out + err, lines=20))
        for name, width in zip(checks[1:], WIDTHS + (None,)):
            if not report.wanted(name):
                continue
            if missing:
                report.skip(name, f"{', '.join(missing)} not found: install man-db (.ci/run does)")
            elif not installed:
                report.check(name, False, "  not tried: the page was not installed")
            elif width:
                code, out, err = run(["man", "--warnings=w", "-l", page], width)
                report.check(name, code == 0 and not err and "LAMINAR(1)" in out,
                             f"  status {code}\n" + harness.show("warnings", err, lines=20) +
                             ("" if "LAMINAR(1)" in out else "  and no LAMINAR(1) heading\n"))
            else:
                code, out, err = run(["lexgrog", page])
                report.check(name, code == 0 and not err and '"laminar - ' in out,
                             f"  status {code}\n" + harness.show("stdout", out) + harness.show("stderr", err))
    report.finish()


if __name__ == "__main__":
    harness.main(main, "CMAKE BUILD_DIR", (2, 2))
