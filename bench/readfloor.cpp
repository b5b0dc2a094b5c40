// Reading floor: reads every integer of an instance the way laminar does (cin untied,
// no stdio sync, bytes taken one by one from cin.rdbuf() with sbumpc) and does nothing
// else, so its time is what any run must pay to read. Prints a checksum so the loop stays.
// Cost: O(bytes). Built by bench/run.sh with laminar's own CMakeLists, so with its flags.
#include <cctype>
#include <cstdio>
#include <iostream>

int main() {
  std::cin.tie(nullptr);
  std::ios::sync_with_stdio(false);
  auto sb = std::cin.rdbuf();
  long long sum = 0, count = 0;
  for (int c = sb->sbumpc(); c != EOF;) {
    while (isspace(c)) c = sb->sbumpc();
    if (c == EOF) break;
    bool neg = c == '-';
    if (c == '-' || c == '+') c = sb->sbumpc();
    long long v = 0;
    for (; c != EOF && !isspace(c); c = sb->sbumpc()) v = 10 * v + (c - '0');
    sum += neg ? -v : v, ++count;
  }
  std::cout << count << ' ' << sum << '\n';
}
