// Literal reference: the owner sweep written plainly, kept as a speed reference for
// laminar. Valid input only: no checks on the input, no removal of repeated elements,
// formatted cin extraction and the library's own allocation. On valid input without
// repeats its standard output is laminar's, byte for byte.
// Cost: O(n log n + K log K) time; memory O(n + m + K), one owner entry per universe
// element, so 8 GB at m = 2e9 (bench.py keeps it off the sparse family for that).
// Built by CMake as laminar is (laminar-literal), so with its checks and sanitizer defaults.
#undef NDEBUG
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "sanitizer.h"
#include "trace.h"

using namespace std;

#define FOR(i, l, r) for (int i = (l); i <= (r); ++i)
#define REP(i, n) FOR(i, 0, (n)-1)
#define ssize(x) int((x).size())

int main() {
  cin.tie(nullptr);
  ios::sync_with_stdio(false);
  int n, m;
  cin >> n >> m;
  vector<pair<int, vector<int>>> input(n);
  REP(i, n) {
    input[i].first = i;
    auto& v = input[i].second;
    int ki;
    cin >> ki;
    v.resize(ki);
    for (auto& x : v) cin >> x, --x;
  }

  debug(n, m, input);

  sort(input.begin(), input.end(),
       [](auto& l, auto& r) { return ssize(l.second) < ssize(r.second); });

  debug(input);

  auto ans = [&n, &input](int i, int j) {
    cout << "YES\n";
    assert(i != j and 0 <= min(i, j) and max(i, j) < n);
    cout << input[i].first + 1 << ' ' << input[j].first + 1 << '\n';
    exit(0);
  };

  vector<int> which_set(m, -1);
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
