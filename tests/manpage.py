#!/usr/bin/env python3
"""The install: the manual pages where man looks for them, rendered without a warning, and
the installed programs.

Usage: manpage.py CMAKE BUILD_DIR VERSION    (CTest passes them, VERSION the CMake project's;
CASE=text runs only the checks whose name holds it)
Installs the build into a scratch prefix with `cmake --install`; renders each page with
`man --warnings=w -l` (every groff warning) at 60, 80 and 120 columns and reads its NAME line
with lexgrog, as whatis would; checks with ldd that laminar and the tools' laminar need no
sanitizer library, that laminar-named answers with the tools' laminar installed with it (a
stand-in there is what it runs) and laminar-load loads with the reader beside it, and that the
pages and the tools' --version, installed (laminar-dask's with its modules from share/laminar)
and in place, show VERSION.
A failed step, or any line on standard error, fails its check.
Without man-db (.ci/run installs it) the rendering checks are skips, and the exit status 77.
"""
import os
import re
import shutil
import tempfile

from lib import harness

WIDTHS = (60, 80, 120)
SWEEP = "libexec/laminar/laminar-for-tools"  # laminar without its trace, the tools' own
PAGES = ("laminar", "laminar-named", "laminar-load", "laminar-dask")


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
    for program in ("bin/laminar", SWEEP):
        alone = f"installed {program} needs no sanitizer library"
        if not report.wanted(alone):
            continue
        if not shutil.which("ldd"):
            report.skip(alone, "ldd not found")
        else:
            code, out, err = shown(["ldd", os.path.join(prefix, program)])
            report.check(alone, code == 0 and "libc.so" in out and not any(l in out for l in ("libasan", "libubsan")),
                         f"  status {code}\n" + harness.show("ldd", out + err, lines=20))
    # With no LAMINAR, the installed tool must find the tools' laminar installed with it.
    named = f"installed bin/laminar-named answers with the {SWEEP} installed with it"
    env = {k: v for k, v in os.environ.items() if k != "LAMINAR"}
    tool = os.path.join(prefix, "bin", "laminar-named")
    if report.wanted(named):
        got = harness.run([tool], b"a: 1 2\nb: 2 3\n", env=env)
        report.check(named, got["status"] == 0 and got["out"].startswith(b"YES: b and a cross\n") and not got["err"],
                     f"  status {got['status']}\n" + harness.show("stdout", got["out"]) + harness.show("stderr", got["err"]))
    # The one it runs is that one, not bin/laminar: a stand-in there that answers NO is caught out.
    ran = f"installed bin/laminar-named runs {SWEEP}, not bin/laminar"
    if report.wanted(ran):
        sweep = os.path.join(prefix, SWEEP)
        os.rename(sweep, sweep + ".real")
        try:
            with open(sweep, "w") as f:
                f.write("#!/bin/sh\ncat >/dev/null; echo NO\n")
            os.chmod(sweep, 0o755)
            got = harness.run([tool], b"a: 1 2\nb: 2 3\n", env=env)
        finally:
            os.replace(sweep + ".real", sweep)
        report.check(ran, got["status"] == 1 and got["err"] == b"laminar-named: laminar says NO, but b and a cross\n",
                     f"  status {got['status']}\n" + harness.show("stderr", got["err"]))
    # --html needs the page's template from share/laminar (tests/page.py opens the page itself).
    page = "installed bin/laminar-named --html writes the page"
    if report.wanted(page):
        got = harness.run([os.path.join(prefix, "bin", "laminar-named"), "--html"], b"a: 1 2\nb: 2\n", env=env)
        report.check(page, got["status"] == 0 and got["out"].startswith(b"<!DOCTYPE html>") and b'"verdict":"no"'
                     in got["out"] and not got["err"], f"  status {got['status']}\n" + harness.show("stderr", got["err"]))


    # The installed loader reads with the named_sets.py of share/laminar.
    load = "installed bin/laminar-load loads with the reader of share/laminar"
    if report.wanted(load):
        with tempfile.TemporaryDirectory() as d:
            db = os.path.join(d, "family.db")
            got = harness.run([os.path.join(prefix, "bin", "laminar-load"), "--sqlite", db], b"a\tx\nb\tx\r")
            report.check(load, got["status"] == 0 and got["out"] == b"loaded 2 rows of 2 sets as table pairs\n"
                         and not got["err"], f"  status {got['status']}\n" + harness.show("stdout", got["out"])
                         + harness.show("stderr", got["err"]))


def versions(report, prefix, version):
    """The version is the CMake project's: each installed page's header and the tool's
    --version show it, installed and in place; with no CMakeLists.txt to read it from, or one
    that is not text, the tool says "unknown" and goes on."""
    for page in PAGES:
        with open(os.path.join(prefix, "share", "man", "man1", page + ".1")) as f:
            th = f.readline().rstrip("\n")
        report.check(f"{page}.1 shows version {version}", f' "laminar {version}" ' in th, f"  its header: {th!r}")
    # The pages name the queries where this install put them, --prefix's folder (not the build's).
    with open(os.path.join(prefix, "share", "man", "man1", "laminar-load.1")) as f:
        named = set(re.findall(r"\S*/sql/crossing\.sql", f.read()))
    query = os.path.join(prefix, "share", "laminar", "sql", "crossing.sql")
    report.check("laminar-load.1 names the installed crossing.sql, under --prefix", named == {query} and os.path.isfile(query),
                 f"  it names {sorted(named)}, not {query}")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with tempfile.TemporaryDirectory() as copy:
        tools = os.path.join(copy, "tools")
        shutil.copytree(os.path.join(source, "tools", "laminar_tools"), os.path.join(tools, "laminar_tools"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copy(os.path.join(source, "tools", "laminar-named"), tools)

        def copied(cmakelists):  # the copy's --version, beside that CMakeLists.txt (None: none)
            if cmakelists is not None:
                with open(os.path.join(copy, "CMakeLists.txt"), "wb") as f:
                    f.write(cmakelists)
            return harness.run([os.path.join(tools, "laminar-named"), "--version"])

        says = lambda tool, v: dict(status=0, out=f"{tool} (laminar) {v}\n".encode(), err=b"")
        report.table([
            row for tool in ("laminar-named", "laminar-load", "laminar-dask") for row in (
                (f"{tool} --version shows {version}",
                 lambda tool=tool: harness.run([os.path.join(prefix, "bin", tool), "--version"]), says(tool, version)),
                (f"{tool} --version in place shows {version}, from CMakeLists.txt",
                 lambda tool=tool: harness.run([os.path.join(source, "tools", tool), "--version"]), says(tool, version)))
        ] + [
            ("laminar-named --version with no CMakeLists.txt: unknown", lambda: copied(None), says("laminar-named", "unknown")),
            ("laminar-named --version with a CMakeLists.txt that is not text: unknown",
             lambda: copied(b"project(laminar VERSION \xff)\n"), says("laminar-named", "unknown")),
        ])


def main(cmake, build, version):
    report = harness.Report()
    with tempfile.TemporaryDirectory() as prefix:
        code, _, err = shown([cmake, "--install", build, "--prefix", prefix])
        installed = report.check("installed: the programs and their pages",
                                 code == 0 and all(os.path.isfile(os.path.join(prefix, *p)) for p in
                                                   [("bin", "laminar"), tuple(SWEEP.split("/")), ("bin", "laminar-named"),
                                                    ("bin", "laminar-load"), ("bin", "laminar-dask")] +
                                                   [("share", "man", "man1", g + ".1") for g in PAGES]),
                                 f"  status {code}\n" + harness.show("stderr", err))
        if installed:
            programs(report, prefix)
            versions(report, prefix, version)
        pages(report, prefix, installed)
    report.finish()


if __name__ == "__main__":
    harness.main(main, "CMAKE BUILD_DIR VERSION", (3, 3))
