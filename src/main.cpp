// laminar: reads a family of sets over the universe 1..m and decides whether two
// of them cross (share an element while neither contains the other). Writes
// "YES" and the first crossing pair the owner sweep meets, or "NO".
// Time: O(n log n + K log K) for K elements in all; memory O(n + K): when m exceeds K,
// elements index the owner table by rank, so m only bounds them.
// Trace: three labelled lines of state on standard error (trace.h); a failed trace
// write never costs the verdict. Every stream's bytes go through fdbuf (fdbuf.h); memory
// comes through alloc.h.
// Status: the tests in tests/README.md, the fuzzing in fuzz/README.md.
#undef NDEBUG  // the assert in ans stays live in every build
#include <algorithm>
#include <cassert>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alloc.h"
#include "fdbuf.h"
#include "sanitizer.h"
#include "trace.h"

#ifndef __GLIBCXX__
#error "laminar needs libstdc++: which crossing pair it reports depends on that library's sort"
#endif

using namespace std;

#define FOR(i, l, r) for (int i = (l); i <= (r); ++i)
#define REP(i, n) FOR(i, 0, (n)-1)
#define ssize(x) int((x).size())

int main(int argc, char**) {
  start_fail_seam();

  // The standard streams stay the interface; every byte of theirs goes through fdbuf. The
  // buffers live in this frame, so main ends by exit, never by return: the streams flush
  // after main.
  fdbuf in(0), out(1), err(2);
  cin.rdbuf(&in), cout.rdbuf(&out), cerr.rdbuf(&err), clog.rdbuf(&err);

  out.share_line(err);  // when both go to one file, a line cut on either is ended first

  // A trace write that fails (its reader gone, its file too large) only ends the trace:
  // the signals that would end the run are ignored.
  signal(SIGXFSZ, SIG_IGN);
  auto sigpipe = signal(SIGPIPE, SIG_IGN);

  int n = 0, m = 0;
  vector<pair<int, vector<int>>> input;

  // The instance is never a file named on the command line: while reading, a failure says so
  // when arguments were given.
  string_view ignored =
      argc > 1 ? " (arguments are ignored: the instance is read from standard input)" : "";

  // How a run ends. Bad input, a failed stream and exhausted memory: one line and status 1.
  // The line is put together in place, as memory may be gone by then.
  auto fail = [&](const auto&... part) {
    char l[512] = "laminar: ";
    size_t z = 9;
    ((z += string_view(part).copy(l + z, sizeof l - 1 - z)), ...);
    z += ignored.copy(l + z, sizeof l - 1 - z);
    l[z++] = '\n';
    err.say({l, z});  // one write, so the line stays whole
    exit(1);
  };
  set_new_handler([] {  // nothing here may allocate
    static_cast<fdbuf*>(cerr.rdbuf())->say("laminar: out of memory\n");
    exit(1);
  });
  // The verdict leaves in one flush at the very end, after every trace line. A reader
  // that has gone gets the quiet end by SIGPIPE that every filter has, unless SIGPIPE
  // came ignored (or blocked); any other failure to write is said, never taken for success.
  auto done = [&] {
    if (!cout.flush()) {
      if (out.fault == EPIPE && sigpipe == SIG_DFL) signal(SIGPIPE, SIG_DFL), raise(SIGPIPE);
      fail("cannot write the verdict: ", strerror(out.fault));
    }
    exit(0);
  };
  // Writes the pair (later set i, earlier set j, sorted positions) as 1-based
  // input positions and ends the run.
  auto ans = [&n, &input, &done](int i, int j) {
    cout << "YES\n";
    assert(i != j and 0 <= min(i, j) and max(i, j) < n);
    cout << input[i].first + 1 << ' ' << input[j].first + 1 << '\n';
    done();
  };

  // At a terminal the wait for the instance would look like a hang.
  if (isatty(0))
    cerr << "laminar: reading the instance from standard input; end it with Ctrl-D, or give a "
            "file: laminar < FILE (see man laminar)\n";

  auto byte = [&]() __attribute__((always_inline)) {
    int c = in.sbumpc();
    if (c == EOF && in.fault) fail("cannot read standard input: ", strerror(in.fault));
    return c;
  };
  auto space = [](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); };  // as isspace in "C"
  auto ends = [&](int c) { return c == EOF || space(c); };                  // c ends a token

  // Token bytes as a message shows them: printable ASCII, the rest as \xHH, and the
  // quote and backslash escaped too, so input can neither fake an escape nor reach
  // the terminal.
  auto esc = [](const string& t) {
    string s;
    for (unsigned char c : t)
      if (c == '\\' || c == '\'')
        s += '\\', s += char(c);
      else if (c >= ' ' && c <= '~')
        s += char(c);
      else
        s += "\\x", s += "0123456789abcdef"[c >> 4], s += "0123456789abcdef"[c & 15];
    return s;
  };

  // A message shows a token's first `shown` bytes, or, when the first bad byte comes later,
  // the `lead` bytes before it and `tail` from it on.
  const int shown = 24, lead = 16, tail = 8;

  // The two ways a token goes wrong, apart from the hot path so that it stays lean.
  // too_big: the digit that took the value past the range has just been read; the
  // number is shown without leading zeros, so they never hide its value.
  auto too_big = [&](auto what, int sign, long long val) __attribute__((cold)) {
    string s = (sign ? string(1, char(sign)) : "") + to_string(val);
    int c = 0;
    while (ssize(s) < shown && (c = byte()) >= '0' && c <= '9') s += char(c);
    if (ssize(s) == shown) c = byte();
    fail(what(), " is ", s, ends(c) ? "" : "...", ", beyond the 32-bit int range");
  };
  // not_int: c broke the token (or ended it too soon). Only a sign and nd digits of
  // value val came before it, so they are rebuilt rather than kept.
  auto not_int = [&](auto what, int sign, long long val, long long nd, int c)
      __attribute__((cold)) {
    string sig = val ? to_string(val) : "";
    long long pos = !!sign + nd;  // c's offset in the token
    string t = (sign ? string(1, char(sign)) : "") +
               string(min(nd - ssize(sig), (long long)shown), '0') + sig;
    if (pos >= shown) t = t.substr(ssize(t) - lead);
    for (int left = pos < shown ? shown - int(pos) : tail; !ends(c) && left-- > 0; c = byte())
      t += char(c);
    fail(what(), " is '", pos >= shown ? "..." : "", esc(t), ends(c) ? "" : "...",
         "', not an integer");
  };

  // One token as an int, read only while it can still be valid: the first bad byte or
  // the first digit past the int range ends the reading, bar the few bytes the message
  // shows (shown, and one to see whether more follow). what() names the item in errors.
  auto get = [&](auto what) {
    int c = byte();
    while (space(c)) c = byte();
    if (c == EOF) fail("input ends before ", what());
    int sign = c == '-' || c == '+' ? c : 0;
    if (sign) c = byte();
    const long long lim = sign == '-' ? 1LL << 31 : INT_MAX;
    long long val = 0, nd = 0;  // the value so far, never past lim; the digits read
    for (; c >= '0' && c <= '9'; c = byte())
      if (++nd, val = 10 * val + (c - '0'); val > lim) too_big(what, sign, val);
    if (!nd || !ends(c)) not_int(what, sign, val, nd, c);
    return int(sign == '-' ? -val : val);
  };
  auto get_count = [&](auto what) {  // get() for n, m and each set's count: a negative fails
    int k = get(what);
    if (k < 0) fail(what(), " is ", to_string(k), "; it must be 0 or more");
    return k;
  };

  // A list starts at its count but at most this size, before any entry arrives; then it doubles,
  // up to its count, as entries do. A count is trusted that far only, so a short text that
  // claims a huge count cannot take gigabytes.
  const int max_first_size = 1 << 14;
  auto grow = [](auto& w, int j, int want) {  // makes room for entry j of want
    if (j == ssize(w)) w.resize(j < want / 2 ? 2 * j : want);
  };

  n = get_count([] { return string("the number of sets"); });
  m = get_count([] { return string("the universe size"); });
  input.resize(min(n, max_first_size));
  long long K = 0;  // elements read
  REP(i, n) {
    grow(input, i, n);
    input[i].first = i;
    auto& v = input[i].second;
    int ki = get_count([&] { return "the count of set " + to_string(i + 1); });
    v.resize(min(ki, max_first_size));
    REP(j, ki) {
      auto what = [&] { return "element " + to_string(j + 1) + " of set " + to_string(i + 1); };
      int x = get(what);
      if (x < 1 || x > m) fail(what(), " is ", to_string(x), ", outside 1..", to_string(m));
      grow(v, j, ki);
      v[j] = x - 1;
    }
    K += ki;
  }
  ignored = {};  // read: a failure from here on is not the input's

  // Each element is kept once, at its first place in its set: sizes are then set sizes,
  // and the verdict cannot depend on repeats. kept(i, k): entry k of set i is no repeat.
  auto keep_first = [&](auto kept) {
    REP(i, n) {
      auto& v = input[i].second;
      int d = 0;
      REP(k, ssize(v)) if (kept(i, k)) v[d++] = v[k];
      v.resize(d);
    }
  };

  // Sparse elements (m above the elements read, as with ids spread below 2^31): the owner
  // table gets an entry per distinct element, its rank, instead of one per universe element.
  // Each occurrence is radix-sorted with its place, so ranks come out of the sort in one
  // pass, and the cost does not depend on how the elements cluster. The trace shows the
  // values; the sweep takes the ranks (below).
  bool sparse = m > K;
  vector<int> rk, off;  // the rank of each occurrence in reading order (-1 once found a
                        // repeat); where each set's occurrences begin
  int D = 0;            // distinct elements
  if (sparse) {         // K < m, so int indices do
    // Index loops: in the checked build an iterator costs far more than a subscript.
    vector<unsigned long long> a(K), t(K);  // value above, place below
    off.resize(n);
    int o = 0;  // occurrences so far
    REP(i, n) {
      auto& v = input[i].second;
      off[i] = o;
      REP(k, ssize(v)) a[o] = (unsigned long long)v[k] << 32 | o, ++o;
    }
    for (int sh : {32, 43, 54}) {      // values are below 2^31: three stable passes of 11 bits
      vector<int> start(1 << 11 | 1);  // few enough buckets to stay in cache
      REP(k, o) start[(a[k] >> sh & 2047) + 1]++;
      REP(d, 1 << 11) start[d + 1] += start[d];
      REP(k, o) t[start[a[k] >> sh & 2047]++] = a[k];
      swap(a, t);
    }
    rk.resize(K);
    REP(k, o) {
      D += k == 0 || a[k] >> 32 != a[k - 1] >> 32;
      rk[a[k] & UINT_MAX] = D - 1;
    }
  }

  // The owner table is made before any output, so an instance too large for memory gets
  // its error line alone. Until the sweep it marks repeats: seen[x] == i once element x
  // (a sparse one's rank) has been met in set i.
  vector<int> which_set(sparse ? D : m, -1);
  auto& seen = which_set;
  if (sparse)  // a repeat's rank becomes -1, so the ranks kept stay in step with the values
    keep_first([&](int i, int k) {
      int& r = rk[off[i] + k];
      return exchange(seen[r], i) != i || (r = -1, false);
    });
  else
    keep_first([&](int i, int k) { return exchange(seen[input[i].second[k]], i) != i; });
  seen.assign(seen.size(), -1);

  // A debug call's text is output: renaming n, m, input, i, prev or cnt changes the trace,
  // and with it the README, the manual page and the tests.
  debug(n, m, input);

  // Ascending by size; ties are left where the library's sort puts them, which
  // decides the reported pair (lists of up to 16 sets keep input order).
  sort(input.begin(), input.end(),
       [](auto& l, auto& r) { return ssize(l.second) < ssize(r.second); });

  debug(input);  // its text is output too

  // The trace has shown the values; from here on sparse elements are their ranks.
  if (sparse) {
    REP(i, n) {
      auto& v = input[i].second;
      for (int k = 0, q = off[input[i].first]; k < ssize(v); ++q)
        if (rk[q] >= 0) v[k++] = rk[q];
    }
  }

  // which_set[x]: the last processed set holding x, or -1. Sets before i are
  // laminar, so an owner prev still holds all its elements, and prev lies in
  // set i exactly when i covers all of it: any other count is a crossing.
  REP(i, n) {
    map<int, int> intersect_cnt;
    for (int x : input[i].second)
      if (which_set[x] != -1) ++intersect_cnt[which_set[x]];
    for (auto [prev, cnt] : intersect_cnt)
      if (cnt != ssize(input[prev].second)) {
        debug(i, prev, cnt, ssize(input[prev].second));  // its text is output too
        ans(i, prev);
      }
    for (int x : input[i].second) which_set[x] = i;
  }

  cout << "NO\n";
  done();
}
