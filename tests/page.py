#!/usr/bin/env python3
"""tools/laminar-named --html: the page, opened in a real browser.

Usage: page.py PROGRAM    (the laminar the tool runs; CHROMIUM names the browser, default chromium)
Each page is written to a scratch folder and opened from its file by headless Chromium, a new
empty profile each time, nothing fetched; what the page's script built is read back from
--dump-dom, or from expressions run in the page through the DevTools protocol on a pipe
(--remote-debugging-pipe: no port). On a small family every node is there with its names,
size and place, as --tree has them; names and elements made of markup, quotes, ampersands and
bytes that are not UTF-8 show as text, with no element of theirs; a YES page lists both sets'
parts, a long list a chunk at a time; a generated family of the /usr shape (15,000 nodes over
100,000 files, one node of 700 empty sets) loads without a script error, draws a few nodes
only, and #find=NAME builds the path down to a deep node; there, clicks open a node of 300
children 200 at a time, show a node's other names, and the find box with Enter opens the way
to a name; in a chain of 1,000 nested sets, finding the innermost draws 200 levels at most.
Every page sets a marker when its script has run and allows nothing from elsewhere (its
Content-Security-Policy). Without a browser the checks are skipped. Chromium and every process
it started are killed whatever happens, and the scratch folder is removed. CASE=text runs only
the checks whose name holds it.
"""
import fcntl
import html.parser
import json
import os
import random
import re
import shutil
import signal
import sys
import tempfile

from lib import harness

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
REPORT = harness.Report()
SCRATCH = tempfile.mkdtemp(prefix="page-test-")


# ---- the document, read back

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Element:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, test=lambda e: True):
        """Every element below, in document order."""
        for c in self.children:
            if isinstance(c, Element):
                if test(c):
                    yield c
                yield from c.all(test)

    def by_class(self, name):
        return list(self.all(lambda e: name in e.classes()))


class Builder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = self.at = Element("#document", {}, None)

    def handle_starttag(self, tag, attrs):
        e = Element(tag, attrs, self.at)
        self.at.children.append(e)
        if tag not in VOID:
            self.at = e

    def handle_endtag(self, tag):
        e = self.at
        while e.parent and e.tag != tag:
            e = e.parent
        if e.parent:
            self.at = e.parent

    def handle_data(self, data):
        self.at.children.append(data)


def document(text):
    b = Builder()
    b.feed(text)
    b.close()
    return b.root


# ---- the browser

def browser():
    return shutil.which(os.environ.get("CHROMIUM") or "chromium")


def strays(mark):
    """Processes whose command line holds mark (the profile folder): a browser's helpers that
    left its process group."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if mark.encode() in f.read() and int(pid) != os.getpid():
                    yield int(pid)
        except OSError:
            pass


RUNS = [0]


def browse(args, before=(), **kw):
    """A run of the browser with args, in a new empty profile and home of its own: harness.run's
    dict. Whatever happens, its process group is killed when it ends, and any helper of it that
    left the group (they all name the profile). before is a command that execs the browser."""
    RUNS[0] += 1
    profile, home = (os.path.join(SCRATCH, f"{what}-{RUNS[0]}") for what in ("profile", "home"))
    os.mkdir(home)
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync",
             f"--user-data-dir={profile}"] + ["--no-sandbox"] * (os.geteuid() == 0)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home)
    try:
        argv = list(before) + [browser()] + flags + args
        return harness.run(argv, env=env, timeout=120, sweep=True, **kw)
    finally:
        for pid in strays(profile):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def failed(got):
    said = [l for l in got["err"].decode(errors="replace").splitlines() if "dbus" not in l and l.strip()]
    return f"the browser ended with status {got['status']}: " + " | ".join(said[-3:])


def url(page):
    return "file://" + os.path.abspath(page)


def dump(page, fragment=""):
    """The document that the browser built from the page, after its script ran."""
    got = browse(["--dump-dom", url(page) + fragment])
    out = got["out"].decode(errors="replace")
    if got["status"] != 0 or "<html" not in out:
        raise AssertionError(failed(got) + ", and no document")
    return document(out)


def drive(page, expressions, fragment=""):
    """The values of JavaScript expressions (promises awaited), evaluated one after another in
    the page once its script has run, through the DevTools protocol on a pipe: the browser reads
    commands on descriptor 3 and answers on 4, each message JSON ended by a NUL byte."""
    cmd_r, cmd_w = os.pipe()
    out_r, out_w = os.pipe()
    theirs = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (cmd_r, out_w)]  # above 4, to be moved there
    for fd in (cmd_r, out_w):
        os.close(fd)
    values, trouble = [], []

    def talk(p):
        for fd in theirs:
            os.close(fd)
        rest, ids = b"", iter(range(1, 1 << 30))

        def receive(wanted, what):  # the first message that is wanted; the others are passed over
            nonlocal rest
            while True:
                while b"\0" not in rest:
                    got = os.read(out_r, 1 << 16)
                    if not got:
                        raise AssertionError(f"the browser closed its pipe, waiting for {what}")
                    rest += got
                msg, rest = rest.split(b"\0", 1)
                msg = json.loads(msg)
                if wanted(msg):
                    return msg

        def call(method, session=None, **params):
            n = next(ids)
            os.write(cmd_w, json.dumps(dict(id=n, method=method, params=params) | (
                dict(sessionId=session) if session else {})).encode() + b"\0")
            msg = receive(lambda m: m.get("id") == n, method)
            if "error" in msg:
                raise AssertionError(f"{method}: {msg['error']}")
            return msg["result"]

        try:
            target = call("Target.createTarget", url="about:blank")["targetId"]
            session = call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
            call("Page.enable", session)
            call("Page.navigate", session, url=url(page) + fragment)
            receive(lambda m: m.get("method") == "Page.loadEventFired" and m.get("sessionId") == session, "the load")
            for e in expressions:
                got = call("Runtime.evaluate", session, expression=e, awaitPromise=True, returnByValue=True)
                if "exceptionDetails" in got:
                    raise AssertionError(f"{e[:60]!r}... threw: {got['exceptionDetails'].get('exception', {})}")
                values.append(got["result"].get("value"))
            call("Browser.close")
        except (AssertionError, OSError) as e:
            trouble.append(str(e))
        finally:
            os.close(cmd_w)  # the browser ends when its command pipe does
            os.close(out_r)

    mover = [sys.executable, "-c", f"import os, sys; os.dup2({theirs[0]}, 3); os.dup2({theirs[1]}, 4); "
             f"os.closerange(5, {max(theirs) + 1}); os.execvp(sys.argv[1], sys.argv[1:])"]
    got = browse(["--remote-debugging-pipe", "about:blank"], mover, feed=talk, pass_fds=theirs)
    if trouble:
        raise AssertionError(trouble[0] + "; " + failed(got))
    return values


def html_of(doc):
    return next(doc.all(lambda e: e.tag == "html"))


def sound(doc):
    """What every page must be: its script ran to the end, nothing failed, nothing fetched."""
    h = html_of(doc)
    csp = next(doc.all(lambda e: e.tag == "meta" and e.attrs.get("http-equiv") == "Content-Security-Policy"), None)
    wrong = []
    if h.attrs.get("data-ready") != "yes":
        wrong.append("the script did not finish (no data-ready)")
    if "data-error" in h.attrs:
        wrong.append(f"a script error: {h.attrs['data-error']}")
    if not csp or not csp.attrs.get("content", "").startswith("default-src 'none';"):
        wrong.append("no Content-Security-Policy of default-src 'none'")
    linked = [e.tag for e in doc.all(lambda e: "src" in e.attrs or "href" in e.attrs)]
    if linked:
        wrong.append(f"elements that fetch: {linked[:5]}")
    return wrong


def label(node):
    """A node element's line as --tree prints it: its names joined by ' = ', then (size)."""
    own = next(c for c in node.all(lambda e: "label" in e.classes()))
    names = [e.text() for e in own.by_class("name")]
    size = own.by_class("size")[0].text()
    return " = ".join(names) + " " + size


def outline(doc):
    """The forest as drawn: each node's label, two spaces a level, in document order."""
    lines = []
    for e in doc.by_class("node"):
        depth, up = 0, e.parent
        while up:
            depth += "node" in up.classes()
            up = up.parent
        lines.append("  " * depth + label(e))
    return lines


# ---- the checks

def make_page(name, args, stdin):
    r = harness.run([sys.executable, TOOL, "--html"] + args, stdin)
    if r["status"] != 0 or r["err"]:
        raise AssertionError(f"laminar-named {' '.join(args)} ended with status {r['status']}: {r['err']!r}")
    path = os.path.join(SCRATCH, name + ".html")
    with open(path, "wb") as f:
        f.write(r["out"])
    return path


def tree(args, stdin):
    return harness.run([sys.executable, TOOL, "--tree"] + args, stdin)["out"].decode().splitlines()


SMALL = b"""\
/usr: /usr/bin/ls /usr/bin/cp /usr/lib/libc.so.6 /usr/share/doc/a /usr/share/doc/b
/usr/bin: /usr/bin/ls /usr/bin/cp
bin: /usr/bin/cp /usr/bin/ls
/usr/lib: /usr/lib/libc.so.6
libc6:amd64: /usr/lib/libc.so.6
/usr/share: /usr/share/doc/a /usr/share/doc/b
/usr/share/doc: /usr/share/doc/b /usr/share/doc/a
/usr/share/doc/a: /usr/share/doc/a
/etc: /etc/passwd
my notes: /home/me/notes
/tmp:
/run:
"""


def small(name):
    doc = dump(make_page("small", [], SMALL))
    want = tree([], SMALL)
    got = [next(doc.all(lambda e: e.tag == "h1")).text()] + outline(doc)
    REPORT.check(name, not sound(doc) and got == want,
                 "".join(f"  {w}\n" for w in sound(doc)) + harness.diff("\n".join(want) + "\n", "\n".join(got) + "\n"))


# Names and elements that are markup, quotes, ampersands or not UTF-8, and how the page shows them.
EVIL = [(b"<script>alert(1)</script>", "<script>alert(1)</script>"),
        (b"</script><b id=x>bold</b>", "</script><b id=x>bold</b>"),
        (b"\"q\" 'q' & &amp; &lt;", "\"q\" 'q' & &amp; &lt;"),
        (b"\xff\xfe\xc3( \x1b[31m \\", "\\xff\\xfe\\xc3( \\x1b[31m \\\\"),
        (b"<!-- x --> ]]> <img src=x onerror=alert(1)>", "<!-- x --> ]]> <img src=x onerror=alert(1)>")]
MINE = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "p", "div", "input", "span", "ul", "li",
        "ol", "noscript", "main", "script", "details", "summary", "button", "section"}  # the elements the page makes


def foreign(doc):
    """Elements the page does not make, and a script element beyond its two."""
    scripts = len(list(doc.all(lambda e: e.tag == "script")))
    return [e.tag for e in doc.all(lambda e: e.tag not in MINE)] + [f"{scripts} scripts"] * (scripts != 2)


def evil_no(name):  # a chain: set i holds the elements i.. of the list
    lines = b"".join(n + b"\t" + e + b"\n" for i, (n, _) in enumerate(EVIL) for e, _ in EVIL[i:])
    doc = dump(make_page("evil-no", ["--pairs"], lines))
    got = [e.text() for e in doc.by_class("name")]
    want = [shown for _, shown in EVIL]
    REPORT.check(name, not sound(doc) and not foreign(doc) and got == want and len(outline(doc)) == len(EVIL),
                 f"  {sound(doc)} {foreign(doc)}\n" + harness.diff("\n".join(want), "\n".join(got)))


def evil_yes(name):  # two sets that cross, each part holding evil elements
    (a, shown_a), (b, shown_b) = EVIL[0], EVIL[1]
    parts = [EVIL[2:3], EVIL[3:5], [(b"plain", "plain")]]  # only in a, in both, only in b
    lines = b"".join(a + b"\t" + e + b"\n" for e, _ in parts[0] + parts[1]) + \
        b"".join(b + b"\t" + e + b"\n" for e, _ in parts[1] + parts[2])
    doc = dump(make_page("evil-yes", ["--pairs"], lines))
    lists = [[e.text() for e in ol.by_class("elem")] for ol in doc.all(lambda e: e.tag == "ol")]
    heads = [h.text() for h in doc.all(lambda e: e.tag == "h2")]
    want = [[s for _, s in part] for part in parts]
    want_heads = [f"only in {shown_a} (1)", "in both (2)", f"only in {shown_b} (1)"]
    if heads[:1] == [f"only in {shown_b} (1)"]:  # the tool may name either set first
        want, want_heads = want[::-1], [want_heads[2], want_heads[1], want_heads[0]]
    REPORT.check(name, not sound(doc) and not foreign(doc) and lists == want and heads == want_heads,
                 f"  {sound(doc)} {foreign(doc)}\n  want {want} {want_heads}\n   got {lists} {heads}")


def long_part(name):
    shared = [f"e{i}" for i in range(1000)]
    text = f"a: {' '.join(shared)} only-a\nb: {' '.join(shared)} only-b\n".encode()
    doc = dump(make_page("long", [], text))
    ols = list(doc.all(lambda e: e.tag == "ol"))
    middle = ols[1] if len(ols) == 3 else Element("ol", {}, None)
    items = [e.text() for e in middle.by_class("elem")]
    more = [e.text() for e in middle.all(lambda e: e.tag == "button")]
    witness = [e.text() for e in middle.by_class("witness")]
    REPORT.check(name, not sound(doc) and items == shared[:100] and more == ["show 100 more of 900"]
                 and witness == ["e0"], f"  {sound(doc)} items {items[:3]}... ({len(items)}) {more} {witness}")


def usr_like(rng, folders=15000, files=100000, empty=700):
    """The /usr shape, one set a line: folders in a random tree (names are fixed-width paths,
    so that no name is a part of another but its descendants'), one folder of 300 folders and
    more, each the set of the files below it, and empty folders. Returns the text and the path
    of a deepest folder."""
    parent, path, depth = [-1], ["/usr"], [0]
    for f in range(1, folders):
        p = 1 if 2 <= f < 302 else rng.randrange(f)
        parent.append(p)
        path.append(f"{path[p]}/{f:05d}")
        depth.append(depth[p] + 1)
    below = [[] for _ in range(folders)]
    for x in range(files):
        f = rng.randrange(folders)
        while f >= 0:
            below[f].append(f"f{x}")
            f = parent[f]
    lines = [f"{path[f]}: {' '.join(below[f])}\n" for f in range(folders)]
    lines += [f"/usr/empty/{k:03d}:\n" for k in range(empty)]
    leaves = set(range(folders)) - set(parent)
    return "".join(lines).encode(), path[max(leaves, key=lambda f: (depth[f], -f))]


USR = {}


def names_in(line):
    """How many names a line of --tree gives its node: those shown, and N of 'and N more'."""
    text = line.strip().rsplit(" (", 1)[0]
    more = re.search(r" and (\d+) more$", text)
    return len((text[:more.start()] if more else text).split(" = ")) + (int(more.group(1)) if more else 0)


def usr_page():
    """The page of the /usr shape, its --tree lines and its deepest folder, made once."""
    if not USR:
        text, deep = usr_like(random.Random(28))
        USR.update(page=make_page("usr", [], text), tree=tree([], text), deep=deep)
    return USR["page"], USR["tree"], USR["deep"]


def usr_loads(name):
    page, want, _ = usr_page()
    doc = dump(page)
    drawn = doc.by_class("node")
    stats = next(doc.all(lambda e: e.attrs.get("id") == "stats")).text()
    empty = names_in(next(l for l in want[1:] if l.endswith(" (0)") and not l.startswith(" ")))
    many = [label(e) for e in drawn if f"+ {empty - 8} more names" in e.text()]
    REPORT.check(name, not sound(doc) and 0 < len(drawn) <= 200 and f"in {len(want) - 1:,} nodes, 2 roots" in stats
                 and len(many) == 1 and empty > 700,
                 f"  {sound(doc)}; {len(drawn)} nodes drawn; stats {stats!r}; the empty node: {many}")


def usr_find(name):
    page, want, deep = usr_page()
    doc = dump(page, "#find=" + deep)
    found = doc.by_class("found")
    line = next(i for i, l in enumerate(want) if f"{deep} (" in l or f"{deep} = " in l)
    chain = [want[line]]  # the node and its ancestors, by --tree's indentation
    for l in reversed(want[1:line]):
        if len(l) - len(l.lstrip()) < len(chain[-1]) - len(chain[-1].lstrip()):
            chain.append(l)
    got, e = [], found[0] if found else None
    while e:
        got += [label(e)] * ("node" in e.classes())
        e = e.parent
    want_chain = [c.strip() for c in chain]
    REPORT.check(name, not sound(doc) and len(found) == 1 and got == want_chain and len(chain) > 10,
                 f"  {sound(doc)}\n  want {want_chain}\n   got {got}")


def usr_clicks(name):
    """Opening a node draws its first 200 children, and a button the rest; a button shows a
    node's other names; typing a name in the find box and Enter opens the way to it."""
    page, want, deep = usr_page()
    at = next(i for i, l in enumerate(want) if l.startswith("  /usr/00001 "))
    rest = want[at + 1:]
    below = next((i for i, l in enumerate(rest) if not l.startswith("    ")), len(rest))
    children = sum(1 for l in rest[:below] if not l.startswith("     "))  # its children, from --tree
    empty = names_in(next(l for l in want[1:] if l.endswith(" (0)") and not l.startswith(" ")))
    got = drive(page, [
        """(async () => {
          const d = [...document.querySelectorAll("details.node")].find(d => d.querySelector(".name").textContent === "/usr/00001");
          const was = d.open, opened = new Promise(r => d.addEventListener("toggle", r, {once: true}));
          d.querySelector("summary").click();
          await opened;
          const kids = () => d.querySelectorAll(":scope > .kids > .node").length;
          const more = d.querySelector(":scope > .kids > button.more"), first = [kids(), more.textContent];
          more.click();
          return [was, d.open, d.querySelector(".count").textContent, ...first, kids(),
                  d.querySelectorAll(":scope > .kids > button").length];
        })()""",
        """(() => {
          const b = [...document.querySelectorAll("button.more")].find(b => b.textContent.endsWith(" more names"));
          const label = b.parentElement, before = label.querySelectorAll(".name").length;
          b.click();
          return [before, label.querySelectorAll(".name").length, label.querySelectorAll("button").length];
        })()""",
        f"""(() => {{
          const input = document.getElementById("find");
          input.value = {json.dumps(deep)};
          input.dispatchEvent(new Event("input"));
          input.dispatchEvent(new KeyboardEvent("keydown", {{key: "Enter"}}));
          const found = document.querySelectorAll(".found");
          return [decodeURIComponent(location.hash), found.length,
                  found.length ? [...found[0].querySelector(".label").querySelectorAll(".name")].map(e => e.textContent) : [],
                  document.documentElement.dataset.error || ""];
        }})()"""])
    want_got = [[False, True, f"{children:,} children", 200, f"show {min(200, children - 200)} more of {children - 200:,}",
                 min(400, children), int(children > 400)], [8, empty, 0]]
    hash_, found, names, error = got[2]
    REPORT.check(name, got[:2] == want_got and hash_ == f"#find={deep}" and found == 1 and deep in names and not error,
                 f"  want {want_got} and #find={deep}, 1 node found, naming it, no error\n   got {got}")


def deep_chain(name):
    """A chain of 1,000 nested sets: #find= the innermost draws it, but not every level above it
    one inside another (a browser slows past all measure well before a thousand)."""
    k = 1000
    text = "".join(f"s{i}: {' '.join(f'e{j}' for j in range(i, k))}\n" for i in range(k)).encode()
    doc = dump(make_page("chain", [], text), f"#find=s{k - 1}")
    found = [label(e) for e in doc.by_class("found")]
    drawn = len(doc.by_class("node"))
    way = [e.text() for e in doc.all(lambda e: e.tag == "p" and "hint" in e.classes())]
    REPORT.check(name, not sound(doc) and found == [f"s{k - 1} (1)"] and 50 <= drawn <= 200 and len(way) == 1
                 and way[0].startswith(f"The outline starts {k - drawn} levels down, inside s{k - drawn - 1} "),
                 f"  {sound(doc)}; found {found}, {drawn} nodes drawn, {way}")


IN_VIEW = """(() => {
  const f = document.querySelector(".found"), line = f && (f.tagName === "DETAILS" ? f.firstChild : f);
  if (!line) return "nothing found";
  const r = line.getBoundingClientRect(), head = document.querySelector("header").getBoundingClientRect().bottom;
  const label = line.querySelector(".label") || line, x = label.getBoundingClientRect().left;
  return r.top >= head && r.bottom <= innerHeight && x >= 0 && x < innerWidth ? "in view"
    : `line at ${r.top}..${r.bottom}, label from x ${x}, header to ${head}, window ${innerWidth} by ${innerHeight}`;
})()"""


def find_in_view(name):
    """The found node's own line is in the window and below the sticky header: a node with 70
    children open under it (its whole box is taller than the window), found by #find= and by
    the find box and Enter (the list of names found makes the header tall), and a node half way
    down a chain of 300 levels."""
    wide = "".join(f"r{i}: q{i}\n" for i in range(5)) + "top: " + " ".join(f"x{j}" for j in range(70)) + "\n"
    wide += "".join(f"top{j}: x{j}\n" for j in range(70)) + "".join(f"z{i}: w{i}\n" for i in range(60))
    chain = "".join(f"s{i}: {' '.join(f'e{j}' for j in range(i, 300))}\n" for i in range(300))
    page_wide, page_chain = make_page("wide", [], wide.encode()), make_page("chain300", [], chain.encode())
    typed = """(() => {
      const input = document.getElementById("find");
      input.value = "top";
      input.dispatchEvent(new Event("input"));
      input.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter"}));
    })()"""
    got = [drive(page_wide, [IN_VIEW], "#find=top")[0], drive(page_wide, [typed, IN_VIEW])[1],
           drive(page_chain, [IN_VIEW], "#find=s150")[0], drive(page_chain, [IN_VIEW], "#find=s299")[0]]
    REPORT.check(name, got == ["in view"] * 4, f"  #find=top, the box, the chain at 150 and 299: {got}")


def all_page(name):
    """--all's page: each entry set aside listed with its names and witnesses, its partner a
    link that opens the partner's node in the outline of the kept sets, deep inside it; the find
    box finds names of both."""
    # a chain k0 > k1 > ... > k39; x = y (one name) and wk, equal, cross k38, 38 levels down
    chain = "".join(f"k{i}: {' '.join(f'e{j}' for j in range(i, 40))}\n" for i in range(40))
    text = (chain + "x = y: e39 far\nwk: e39 far\nfar: far\n").encode()
    page = make_page("all", ["--all"], text)
    got = drive(page, [
        """[...document.querySelectorAll("#aside > li")].map(li => li.textContent)""",
        """(() => {
          document.querySelector("#aside .partner").click();
          const f = document.querySelectorAll(".found");
          return [f.length, f.length ? f[0].querySelector(".label .name").textContent : ""];
        })()""",
        """(() => {
          const input = document.getElementById("find");
          input.value = "k";
          input.dispatchEvent(new Event("input"));
          const listed = [...document.querySelectorAll("#found li")].map(li => li.textContent).slice(0, 3);
          input.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter"}));
          const f = document.querySelectorAll(".found");
          return [listed, f.length, f.length ? f[0].className : "", document.documentElement.dataset.error || ""];
        })()""", IN_VIEW])
    want = [["x = y = wk crosses k38 \u2014 in both: e39, only here: far, only there: e38"], [1, "k38"],
            [["wk set aside", "k0 (40)", "k1 (39) in k0"], 1, "entry found", ""], "in view"]
    REPORT.check(name, got == want, f"  want {want}\n   got {got}")


CHECKS = [("small family: every node, its names, size and place, as --tree has them", small),
          ("evil names on NO: each shown as text, in its place, and no element of theirs", evil_no),
          ("evil names and elements on YES: the three parts as text, and no element of theirs", evil_yes),
          ("a long part on YES: the first 100 of 1,000 drawn, in input order, and a button for the rest", long_part),
          ("/usr shape (15,000 folders, 100,000 files): loads without error, a few nodes drawn, the empty "
           "node's 700 names capped", usr_loads),
          ("/usr shape: #find= a deepest folder draws it and every node on the way to it", usr_find),
          ("/usr shape, clicked through DevTools: a node opened, its second 200 children, a node's other names, "
           "the find box and Enter", usr_clicks),
          ("a chain of 1,000 nested sets: #find= the innermost draws it and at most 200 levels, the way up said",
           deep_chain),
          ("find brings the found node's own line into view, below the header", find_in_view),
          ("--all: the entries set aside, each partner a link into the kept outline, the find box over both", all_page)]


def main(prog):
    os.environ["LAMINAR"] = os.path.abspath(prog)
    try:
        for name, check in CHECKS:
            if not REPORT.wanted(name):
                continue
            if not browser():
                REPORT.skip(name, "no chromium found (install Debian's chromium; .ci/run does), or set CHROMIUM")
                continue
            try:
                check(name)
            except AssertionError as e:
                REPORT.check(name, False, f"  {e}")
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    REPORT.finish()


if __name__ == "__main__":
    harness.main(main, "PROGRAM", (1, 1))
