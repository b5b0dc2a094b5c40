// sort_order: the size order the contract defines, for tests/lib/oracle.py: libstdc++'s std::sort
// with laminar's element type and comparator (src/main.cpp), on sets of the given sizes.
// Reads instances "n size_1 .. size_n" to the end of input and prints each one's order, the
// 0-based input positions as sorted, on a line of its own.
// Cost: the sort's. Built by CMake with the program's flags, so with the same library.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

using namespace std;

#define ssize(x) int((x).size())

int main() {
  for (int n; cin >> n;) {
    vector<pair<int, vector<int>>> input(n);
    for (int i = 0, k; i < n; ++i) {
      if (!(cin >> k) || k < 0) return fputs("sort_order: bad or missing size\n", stderr), 1;
      input[i] = {i, vector<int>(k)};
    }
    sort(input.begin(), input.end(),
         [](auto& l, auto& r) { return ssize(l.second) < ssize(r.second); });
    for (auto& e : input) cout << e.first << ' ';
    cout << '\n';
  }
  if (!cin.eof()) return fputs("sort_order: bad count\n", stderr), 1;
}
