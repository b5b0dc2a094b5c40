"""page: laminar-named's answer as one HTML page that needs nothing from anywhere else.

The page is page.html beside this file, with the answer's data in it as JSON: on NO the
forest in outline order (each node's names as shown text, its size, its parent's place; on
--all's YES the kept sets', and each entry set aside with its partner's place), on
YES the two sets' sizes and the elements in both and in each alone, in input order. The
page's script draws it lazily, so a forest of 10^5 nodes costs the browser only what is open.
Names and elements are shown as named_sets.escape shows them; the JSON escapes <, > and &, and
the script puts text in as text, so no name can become markup. The page's Content-Security-
Policy allows only its own style and script, by their hashes: nothing is fetched, and no
other script can run.

Cost: linear in the nodes and names (NO) or the two sets (YES); the text is made a block at a
time and never whole. Verified: tests/page.py opens pages in headless Chromium and reads back
what the script built.
"""
import base64
import hashlib
import html
import json
import os
import re
from itertools import chain, islice

from .named_sets import escape, reported, yes_head

JSON_BATCH = 4096  # values made into JSON at a time


def _template():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.html"), encoding="utf-8") as f:
        text = f.read()

    def digest(tag):
        body = re.search(f"<{tag}>(.*?)</{tag}>", text, re.S).group(1)
        return "'sha256-" + base64.b64encode(hashlib.sha256(body.encode()).digest()).decode() + "'"
    csp = f"default-src 'none'; style-src {digest('style')}; script-src {digest('script')}"
    return text.replace("@CSP@", csp).split("@DATA@")


def _json(x):
    return json.dumps(x, separators=(",", ":")).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def _array(values):
    """A JSON array of values, a block at a time."""
    it, sep = iter(values), ""
    yield "["
    while block := list(islice(it, JSON_BATCH)):
        yield sep + _json(block)[1:-1]
        sep = ","
    yield "]"


def _page(head, data):
    before, after = _template()
    shown = html.escape(head)
    # one pass: a name that holds a placeholder is not filled in again
    fill = {"@TITLE@": f"laminar-named: {shown}", "@HEAD@": shown}
    yield re.sub("@TITLE@|@HEAD@", lambda m: fill[m.group()], before)
    yield from data
    yield after


def forest(head, f, elements):
    """The NO page, or --all's YES: head is the verdict line, f the forest as forms.Forest gives
    it, nodes in outline order; on --all, the entries set aside too, each with its partner's
    place and the three witnesses."""
    names = ([escape(x) for x in f.names(i)] for i in range(len(f)))
    aside = ({"names": [escape(y) for y in x.names], "partner": x.partner, "both": escape(elements[x.both - 1]),
              "onlyA": escape(elements[x.only_a - 1]), "onlyB": escape(elements[x.only_b - 1])} for x in f.aside)
    return _page(head, chain([f'{{"verdict":"no","sets":{f.count},"names":'], _array(names), [',"size":'],
                             _array(f.size), [',"parent":'], _array(f.parent), [',"aside":'], _array(aside), ["}"]))


def crossing(a, b, set_a, set_b, elements):
    """The YES page: a and b the names (bytes), set_a and set_b their ids, 1-based into elements."""
    A, B = set(set_a), set(set_b)

    def shown(ids):
        return _array(escape(elements[i - 1]) for i in sorted(ids))

    sides = f'"a":{{"name":{_json(escape(a))},"size":{len(A)}}},"b":{{"name":{_json(escape(b))},"size":{len(B)}}}'
    return _page(yes_head(reported(a), reported(b)),
                 chain([f'{{"verdict":"yes",{sides},"both":'], shown(A & B), [',"onlyA":'], shown(A - B),
                       [',"onlyB":'], shown(B - A), ["}"]))
