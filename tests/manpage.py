#!/usr/bin/env python3
"""The install: the manual pages where man looks for them, rendered without a warning, and
the installed programs.

Usage: manpage.py CMAKE BUILD_DIR VERSION    (CTest passes them, VERSION the CMake project's;
CASE=text runs only the checks whose name holds it)
Installs the build into a scratch prefix with `cmake --install`, then renders
PREFIX/share/man/man1/laminar.1, laminar-named.1 and laminar-dask.1 with `man --warnings=w -l` (every groff
warning, undefined macros and lines that cannot be broken or adjusted among them) at 60, 80
and 120 columns, and reads each NAME line with lexgrog, as the whatis database would. ldd
shows that the installed laminar needs no sanitizer library, and the installed
laminar-named answers once, with the laminar beside it. The pages' headers and both tools'
--version show the project's VERSION (laminar-dask's with its modules from share/laminar).
A failed step, or any line on standard error, fails its check. Rendering needs man-db (.ci/run installs it): without it
those checks are skips, and the exit status is 77 (CTest: skipped).
"""
import os
import shutil
import tempfile

from lib import harness

WIDTHS = (60, 80, 120)
PAGES = ("laminar", "laminar-named", "laminar-dask")


def shown(argv, width=80):  # status, stdout and stderr as text of a run in a fixed locale, at width columns
    env = os.environ | {"LC_ALL": "C.UTF-8", "MANWIDTH": str(width), "MAN_KEEP_FORMATTING": ""}
    got = harness.run(argv, env=env, text=True)
    return got["status"], got["out"], got["err"]


def pages(report, prefix, installed):
    missing = [t for t in ("man", "lexgrog") if not shutil.which(t)]
    for page in PAGES:
        path = os.path.join(prefix, "share", "man", "man1", page + ".1")
        checks = [(f"{page}.1 renders at {w} columns without a warning", w) for w in WIDTHS] + \
                 [(f"lexgrog reads the NAME line of {page}.1", None)]
        for name, width in checks:
            if not report.wanted(name):
                continue
            if missing:
                report.skip(name, f"{', '.join(missing)} not found: install man-db (.ci/run does)")
            elif not installed:
                report.check(name, False, "  not tried: the pages were not installed")
            elif width:
                code, out, err = shown(["man", "--warnings=w", "-l", path], width)
                head = f"{page.upper()}(1)"
                report.check(name, code == 0 and not err and head in out,
                             f"  status {code}\n" + harness.show("warnings", err, lines=20) +
                             ("" if head in out else f"  and no {head} heading\n"))
            else:
                code, out, err = shown(["lexgrog", path])
                report.check(name, code == 0 and not err and f'"{page} - ' in out,
                             f"  status {code}\n" + harness.show("stdout", out) + harness.show("stderr", err))


def programs(report, prefix):
    # The sanitizer runtimes are linked in, so a copy runs where no compiler is.
    alone = "installed bin/laminar needs no sanitizer library"
    if report.wanted(alone):
        if not shutil.which("ldd"):
            report.skip(alone, "ldd not found")
        else:
            code, out, err = shown(["ldd", os.path.join(prefix, "bin", "laminar")])
            report.check(alone, code == 0 and "libc.so" in out and not any(l in out for l in ("libasan", "libubsan")),
                         f"  status {code}\n" + harness.show("ldd", out + err, lines=20))
    # With no LAMINAR, the installed tool must find the bin/laminar beside it.
    named = "installed bin/laminar-named answers with the laminar beside it"
    if report.wanted(named):
        env = {k: v for k, v in os.environ.items() if k != "LAMINAR"}
        got = harness.run([os.path.join(prefix, "bin", "laminar-named")], b"a: 1 2\nb: 2 3\n", env=env)
        report.check(named, got["status"] == 0 and got["out"].startswith(b"YES: b and a cross\n") and not got["err"],
                     f"  status {got['status']}\n" + harness.show("stdout", got["out"]) + harness.show("stderr", got["err"]))


def versions(report, prefix, version):
    """The version is the CMake project's: each page's header and the tool's --version show it."""
    for page in PAGES:
        with open(os.path.join(prefix, "share", "man", "man1", page + ".1")) as f:
            th = f.readline().rstrip("\n")
        report.check(f"{page}.1 shows version {version}", f' "laminar {version}" ' in th, f"  its header: {th!r}")
    for tool in ("laminar-named", "laminar-dask"):  # the second finds its modules in share/laminar
        got = harness.run([os.path.join(prefix, "bin", tool), "--version"])
        want = f"{tool} (laminar) {version}\n".encode()
        report.check(f"{tool} --version shows {version}", got["status"] == 0 and got["out"] == want,
                     f"  status {got['status']}, stdout {got['out']!r}, stderr {got['err']!r}, want {want!r}")


def main(cmake, build, version):
    report = harness.Report()
    with tempfile.TemporaryDirectory() as prefix:
        code, _, err = shown([cmake, "--install", build, "--prefix", prefix])
        installed = report.check("installed: the programs and their pages",
                                 code == 0 and all(os.path.isfile(os.path.join(prefix, *p)) for p in
                                                   [("bin", "laminar"), ("bin", "laminar-named"), ("bin", "laminar-dask")] +
                                                   [("share", "man", "man1", g + ".1") for g in PAGES]),
                                 f"  status {code}\n" + harness.show("stderr", err))
        if installed:
            programs(report, prefix)
            versions(report, prefix, version)
        pages(report, prefix, installed)
    report.finish()


if __name__ == "__main__":
    harness.main(main, "CMAKE BUILD_DIR VERSION", (3, 3))
