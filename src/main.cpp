// laminar: reads a family of sets over the universe 1..m and decides whether two
// of them cross (share an element while neither contains the other). Writes
// "YES" and the first crossing pair the owner sweep meets, or "NO".
// Time: O(n log n + K log K) for K elements in all; memory O(n + m + K).
// Trace: three labelled lines of state on standard error (trace.h).
// Status: tests/cases.py (examples, tie-breaks, every input error), tests/stress.py
// (exhaustive tiny and random families against a brute force), fuzz/run.sh (AFL++).
#undef NDEBUG  // the reporter's guard stays live in every build
#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "trace.h"

#ifndef __GLIBCXX__
#error "laminar needs libstdc++: which crossing pair it reports depends on that library's sort"
#endif

using namespace std;

#define FOR(i, l, r) for (int i = (l); i <= (r); ++i)
#define REP(i, n) FOR(i, 0, (n)-1)
#define ssize(x) int((x).size())

// AddressSanitizer's operator new aborts when memory runs out. This one keeps
// the language's contract (new-handler, then bad_alloc), so main can say so in
// one line; the memory still comes from the sanitizer's checked malloc.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
void* operator new(size_t z) {
  for (;;) {
    if (void* p = malloc(z ? z : 1)) return p;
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
  cin.tie(nullptr);
  ios::sync_with_stdio(false);

  // Bad input and exhausted memory end the run with one line and status 1.
  auto fail = [](const string& s) {
    cerr << "laminar: " + s + "\n";  // one write, so the line stays whole
    exit(1);
  };
  set_new_handler([] {
    cerr << "laminar: out of memory\n";
    exit(1);
  });

  // One whitespace-separated token as an int; what() names the item in errors.
  auto sb = cin.rdbuf();
  const char* hex = "0123456789abcdef";
  string tok;  // the token's first bytes, kept only for the error message
  auto get = [&](auto what) {
    int c = sb->sbumpc();
    while (isspace(c)) c = sb->sbumpc();
    if (c == EOF) fail("input ends before " + what());
    tok.clear();
    long long val = 0;
    bool neg = c == '-', digit = false, other = false;
    if (c == '-' || c == '+') tok += char(c), c = sb->sbumpc();
    for (; c != EOF && !isspace(c); c = sb->sbumpc()) {
      if (ssize(tok) <= 24) tok += char(c);
      if (isdigit(c))
        digit = true, val = min(10 * val + (c - '0'), 1LL << 32);  // saturates: no overflow
      else
        other = true;
    }
    auto shown = [&] {  // printable, so a hostile byte cannot reach the terminal
      string s;
      for (unsigned char ch : tok.substr(0, 24))
        s += isprint(ch) ? string(1, char(ch)) : "\\x" + string(1, hex[ch >> 4]) + hex[ch & 15];
      return ssize(tok) > 24 ? s + "..." : s;
    };
    if (!digit || other) fail(what() + " is '" + shown() + "', not an integer");
    if (neg) val = -val;
    if (val < INT_MIN || val > INT_MAX)
      fail(what() + " is " + shown() + ", beyond the 32-bit int range");
    return int(val);
  };
  auto count = [&](auto what) {
    int k = get(what);
    if (k < 0) fail(what() + " is " + to_string(k) + "; it must be 0 or more");
    return k;
  };

  // Counts are trusted for at most this many entries before the input delivers
  // them, so a short text that claims a huge count cannot take gigabytes.
  const int ahead = 1 << 14;

  int n = count([] { return string("the number of sets"); });
  int m = count([] { return string("the universe size"); });
  vector<pair<int, vector<int>>> input;
  input.reserve(min(n, ahead));
  REP(i, n) {
    input.push_back({i, {}});
    auto& v = input[i].second;
    int ki = count([&] { return "the count of set " + to_string(i + 1); });
    v.reserve(min(ki, ahead));
    REP(e, ki) {
      auto what = [&] { return "element " + to_string(e + 1) + " of set " + to_string(i + 1); };
      int x = get(what);
      if (x < 1 || x > m) fail(what() + " is " + to_string(x) + ", outside 1.." + to_string(m));
      v.push_back(x - 1);
    }
  }

  // The owner table is made before any output, so an instance too large for
  // memory gets its error line alone. Until the sweep it marks a set's elements,
  // so that each is kept once, at its first place: sizes are then set sizes, and
  // the verdict cannot depend on repeats.
  vector<int> which_set(m, -1);
  for (auto& [_, v] : input) {
    erase_if(v, [&](int x) { return exchange(which_set[x], 0) == 0; });  // 0: seen in this set
    for (int x : v) which_set[x] = -1;
  }

  debug(n, m, input);

  // Ascending by size; ties are left where the library's sort puts them, which
  // decides the reported pair (lists of up to 16 sets keep input order).
  sort(input.begin(), input.end(),
       [](auto& l, auto& r) { return ssize(l.second) < ssize(r.second); });

  debug(input);

  // Writes the pair (later set i, earlier set j, sorted positions) as 1-based
  // input positions and ends the run.
  auto ans = [&n, &input](int i, int j) {
    cout << "YES\n";
    assert(i != j and 0 <= min(i, j) and max(i, j) < n);
    cout << input[i].first + 1 << ' ' << input[j].first + 1 << '\n';
    exit(0);
  };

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
  return 0;
}
