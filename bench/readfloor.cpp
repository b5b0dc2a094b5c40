// Reading floor: takes standard input through the library's own file buffer (cin untied, no
// stdio sync), its bytes copied out a chunk at a time with sgetn, and sums every integer
// with no checks at all. laminar reads every byte through its own buffer (fdbuf.h) and
// validates every token besides, so this run is what reading costs at the least. Prints
// the count and the sum, so the loop stays. Valid input only.
// Cost: O(bytes). Built by CMake as laminar is (laminar-floor), with its flags and sanitizer
// defaults.
#include <algorithm>
#include <iostream>

#include "sanitizer.h"

int main() {
  std::cin.tie(nullptr);
  std::ios::sync_with_stdio(false);
  auto sb = std::cin.rdbuf();
  static char buf[1 << 13];
  long long sum = 0, count = 0, v = 0;
  bool in = false, neg = false;
  while (sb->sgetc() != EOF) {
    long long got = sb->sgetn(buf, std::min<std::streamsize>(sb->in_avail(), sizeof buf));
    for (long long k = 0; k < got; ++k) {
      char c = buf[k];
      if (c >= '0' && c <= '9') {
        v = 10 * v + (c - '0'), in = true;
      } else if (c == '-' || c == '+') {
        neg = c == '-', in = true;
      } else if (in) {
        sum += neg ? -v : v, ++count, v = 0, in = neg = false;
      }
    }
  }
  if (in) sum += neg ? -v : v, ++count;
  std::cout << count << ' ' << sum << '\n';
}
