// laminar: reads a family of sets over the universe 1..m and decides whether two
// of them cross (share an element while neither contains the other). Writes
// "YES" and the first crossing pair the owner sweep meets, or "NO".
// Time: O(n log n + K log K) for K elements in all; memory O(n + K): when m exceeds K,
// elements index the owner table by rank, so m only bounds them.
// Trace: three labelled lines of state on standard error (trace.h); a failed trace
// write never costs the verdict. Every stream's bytes go through fdbuf (fdbuf.h).
// Status: tests/cases.py (examples, tie-breaks, every input error), tests/process.py
// (streams, signals, memory limits), tests/stress.py (exhaustive tiny and random
// families against a brute force), fuzz/run.sh (AFL++).
#undef NDEBUG  // the reporter's guard stays live in every build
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
#include <utility>
#include <vector>

#include "fdbuf.h"
#include "trace.h"

#ifndef __GLIBCXX__
#error "laminar needs libstdc++: which crossing pair it reports depends on that library's sort"
#endif

using namespace std;

#define FOR(i, l, r) for (int i = (l); i <= (r); ++i)
#define REP(i, n) FOR(i, 0, (n)-1)
#define ssize(x) int((x).size())

// Sanitizer defaults (ASAN_OPTIONS overrides each): a memory violation aborts like every
// other check; no leak scan at exit, which fails under a tracer and walks the whole owner
// table; and a failed allocation comes back to operator new below.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:abort_on_error=1:detect_leaks=0";
}

#ifdef LAMINAR_FAIL_SEAM
// Test-only build (never installed): LAMINAR_FAIL_AT=k refuses the k-th allocation of main
// and every later one, as a memory cap would, but at the same point on every machine; at
// exit the number of allocations so far goes to the descriptor LAMINAR_COUNT_FD names.
long long allocs = 0, fail_at = -1;  // -1: main has not begun; 0: never refuse
bool refused() { return fail_at >= 0 && ++allocs >= fail_at && fail_at > 0; }
void arm() {
  auto num = [](const char* v) { return v ? atoll(v) : 0; };
  fail_at = num(getenv("LAMINAR_FAIL_AT"));
  if (int fd = int(num(getenv("LAMINAR_COUNT_FD")))) {
    static int out = fd;
    atexit([] { dprintf(out, "%lld\n", allocs); });
  }
}
#else
constexpr bool refused() { return false; }
void arm() {}
#endif

// AddressSanitizer's operator new aborts when memory runs out. This one keeps
// the language's contract (new-handler, then bad_alloc), so main can say so in
// one line; the memory still comes from the sanitizer's checked malloc.
void* operator new(size_t z) {
  for (;;) {
    if (void* p = refused() ? nullptr : malloc(z ? z : 1)) return p;
    auto h = get_new_handler();
    if (!h) throw bad_alloc();
    h();
  }
}
// The library's own nothrow allocations must pair with the delete above too.
void* operator new(size_t z, const nothrow_t&) noexcept {
  try {
    return operator new(z);
  } catch (const bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const nothrow_t&) noexcept { free(p); }

int main() {
  arm();

  // The standard streams stay the interface; their bytes go through fdbuf. The buffers live
  // in this frame, so main ends by exit, never by return: the streams flush after main.
  fdbuf in(0), out(1), err(2);
  cout.rdbuf(&out), cerr.rdbuf(&err), clog.rdbuf(&err);

  // A trace write that fails (its reader gone, its file too large) only ends the trace:
  // the signals that would end the run are ignored.
  signal(SIGXFSZ, SIG_IGN);
  auto sigpipe = signal(SIGPIPE, SIG_IGN);

  // Bad input, a failed stream and exhausted memory end the run with one line and status 1.
  auto fail = [&](const string& s) {
    err.say("laminar: " + s + "\n");  // one write, so the line stays whole
    exit(1);
  };
  set_new_handler([] {  // nothing here may allocate
    static_cast<fdbuf*>(cerr.rdbuf())->say("laminar: out of memory\n");
    exit(1);
  });

  // The reader's one cursor: [p, e) is what is left of the chunk last read.
  const char *p = nullptr, *e = nullptr;
  auto fill = [&]() __attribute__((noinline)) {  // apart, so that byte() stays inline
    if (in.read(p, e)) return true;
    if (in.fault) fail("cannot read standard input: " + string(strerror(in.fault)));
    return false;
  };
  auto byte = [&]() __attribute__((always_inline))->int {
    return p < e || fill() ? (unsigned char)*p++ : EOF;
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

  // The two ways a token goes wrong, apart from the hot path so that it stays lean.
  // too_big: the digit that took the value past the range has just been read; the
  // number is shown without leading zeros, so they never hide its value.
  auto too_big = [&](auto what, int sign, long long val) __attribute__((cold)) {
    string s = (sign ? string(1, char(sign)) : "") + to_string(val);
    int c = 0;
    while (ssize(s) < 24 && (c = byte()) >= '0' && c <= '9') s += char(c);
    if (ssize(s) == 24) c = byte();
    fail(what() + " is " + s + (ends(c) ? "" : "...") + ", beyond the 32-bit int range");
  };
  // not_int: c broke the token (or ended it too soon). Only a sign and nd digits of
  // value val came before it, so they are rebuilt rather than kept. The message shows
  // the token's first 24 bytes when c is among them, else 16 before c and 8 from c on.
  auto not_int = [&](auto what, int sign, long long val, long long nd, int c)
      __attribute__((cold)) {
    string sig = val ? to_string(val) : "";
    long long at = !!sign + nd;  // c's offset in the token
    string t = (sign ? string(1, char(sign)) : "") + string(min(nd - ssize(sig), 24LL), '0') + sig;
    if (at >= 24) t = t.substr(ssize(t) - 16);
    for (int left = at < 24 ? 24 - int(at) : 8; !ends(c) && left-- > 0; c = byte()) t += char(c);
    fail(what() + " is '" + (at >= 24 ? "..." : "") + esc(t) + (ends(c) ? "" : "...") +
         "', not an integer");
  };

  // One token as an int, read only while it can still be valid: the first bad byte or
  // the first digit past the int range ends the reading, bar the few bytes the message
  // shows (24 and one to see whether more follow). what() names the item in errors.
  auto get = [&](auto what) {
    int c = byte();
    while (space(c)) c = byte();
    if (c == EOF) fail("input ends before " + what());
    int sign = c == '-' || c == '+' ? c : 0;
    if (sign) c = byte();
    const long long lim = sign == '-' ? 1LL << 31 : INT_MAX;
    long long val = 0, nd = 0;  // the value so far, never past lim; the digits read
    for (; c >= '0' && c <= '9'; c = byte())
      if (++nd, val = 10 * val + (c - '0'); val > lim) too_big(what, sign, val);
    if (!nd || !ends(c)) not_int(what, sign, val, nd, c);
    return int(sign == '-' ? -val : val);
  };
  auto count = [&](auto what) {
    int k = get(what);
    if (k < 0) fail(what() + " is " + to_string(k) + "; it must be 0 or more");
    return k;
  };

  // Counts are trusted for at most this many entries before the input delivers
  // them, so a short text that claims a huge count cannot take gigabytes: a list
  // starts at that size and doubles, up to its count, as entries arrive.
  const int ahead = 1 << 14;
  auto grow = [](auto& w, int j, int want) {  // makes room for entry j of want
    if (j == ssize(w)) w.resize(j < want / 2 ? 2 * j : want);
  };

  int n = count([] { return string("the number of sets"); });
  int m = count([] { return string("the universe size"); });
  vector<pair<int, vector<int>>> input(min(n, ahead));
  long long K = 0;  // elements read
  REP(i, n) {
    grow(input, i, n);
    input[i].first = i;
    auto& v = input[i].second;
    int ki = count([&] { return "the count of set " + to_string(i + 1); });
    v.resize(min(ki, ahead));
    REP(j, ki) {
      auto what = [&] { return "element " + to_string(j + 1) + " of set " + to_string(i + 1); };
      int x = get(what);
      if (x < 1 || x > m) fail(what() + " is " + to_string(x) + ", outside 1.." + to_string(m));
      grow(v, j, ki);
      v[j] = x - 1;
    }
    K += ki;
  }

  // The owner table wants an entry per element that occurs, not per universe element:
  // when m exceeds the elements read, an element's entry is its rank among the distinct
  // elements. Each occurrence is radix-sorted with its place, so ranks come out of the sort
  // in one pass, and the cost does not depend on how the elements cluster.
  bool sparse = m > K;
  vector<int> rk;  // sparse: the rank of each occurrence, in reading order
  int D = 0;       // distinct elements
  if (sparse) {    // K < m, so int indices do
    // Index loops: in the checked build an iterator costs far more than a subscript.
    vector<unsigned long long> a(K), t(K);  // value above, place below
    int o = 0;                              // occurrences so far
    REP(i, n) {
      auto& v = input[i].second;
      REP(k, ssize(v)) a[o] = (unsigned long long)v[k] << 32 | o, ++o;
    }
    for (int sh : {32, 43, 54}) {   // values are below 2^31: three stable passes of 11 bits
      vector<int> at(1 << 11 | 1);  // few enough buckets to stay in cache
      REP(k, o) at[(a[k] >> sh & 2047) + 1]++;
      REP(d, 1 << 11) at[d + 1] += at[d];
      REP(k, o) t[at[a[k] >> sh & 2047]++] = a[k];
      swap(a, t);
    }
    rk.resize(K);
    REP(k, o) {
      D += k == 0 || a[k] >> 32 != a[k - 1] >> 32;
      rk[a[k] & UINT_MAX] = D - 1;
    }
  }

  // The owner table is made before any output, so an instance too large for memory
  // gets its error line alone. Until the sweep, which_set[x] == i marks x as seen in
  // set i, so that each element is kept once, at its first place: sizes are then set
  // sizes, and the verdict cannot depend on repeats.
  vector<int> which_set(sparse ? D : m, -1);
  vector<int> off(sparse ? n : 0);  // sparse: where the ranks of set i begin in rk
  for (int i = 0, o = 0, w = 0; i < n; ++i) {
    auto& v = input[i].second;
    int d = 0;
    if (sparse) off[i] = w;
    REP(k, ssize(v)) {
      int x = sparse ? rk[o++] : v[k];
      if (exchange(which_set[x], i) == i) continue;
      v[d++] = v[k];
      if (sparse) rk[w++] = x;  // the ranks keep step with the values they stand for
    }
    v.resize(d);
  }
  which_set.assign(which_set.size(), -1);

  debug(n, m, input);

  // Ascending by size; ties are left where the library's sort puts them, which
  // decides the reported pair (lists of up to 16 sets keep input order).
  sort(input.begin(), input.end(),
       [](auto& l, auto& r) { return ssize(l.second) < ssize(r.second); });

  debug(input);

  // The verdict leaves in one flush at the very end, after every trace line. A reader
  // that has gone gets the quiet end by SIGPIPE that every filter has, unless SIGPIPE
  // came ignored (or blocked); any other failure to write is said, never taken for success.
  auto done = [&] {
    if (!cout.flush()) {
      if (out.fault == EPIPE && sigpipe == SIG_DFL) signal(SIGPIPE, SIG_DFL), raise(SIGPIPE);
      fail("cannot write the verdict: " + string(strerror(out.fault)));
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

  // Past the trace, the stored values are needed no more: sparse elements become ranks.
  if (sparse)
    REP(i, n) REP(k, ssize(input[i].second)) input[i].second[k] = rk[off[input[i].first] + k];

  // which_set[x]: the last processed set holding x, or -1. Sets before i are
  // laminar, so an owner prev still holds all its elements, and prev lies in
  // set i exactly when i covers all of it: any other count is a crossing.
  REP(i, n) {
    map<int, int> intersect_cnt;
    for (int x : input[i].second)
      if (which_set[x] != -1) ++intersect_cnt[which_set[x]];
    for (auto [prev, cnt] : intersect_cnt)
      if (cnt != ssize(input[prev].second)) {
        debug(i, prev, cnt, ssize(input[prev].second));
        ans(i, prev);
      }
    for (int x : input[i].second) which_set[x] = i;
  }

  cout << "NO\n";
  done();
}
