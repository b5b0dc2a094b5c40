// alloc: operator new over the sanitizer's checked malloc that, unlike AddressSanitizer's own,
// calls the new-handler when memory runs out, so main can say so in one line.
// Cost: one malloc per new. Status: tests/process.py's memory sweeps and tests/memory.py.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef LAMINAR_FAIL_SEAM
// The tests' build (never installed): LAMINAR_FAIL_AT=k refuses the k-th allocation of main
// and every later one, as a memory cap would, but at the same point on every machine; at
// exit the number of allocations so far goes to the descriptor LAMINAR_COUNT_FD names.
long long allocs = 0, fail_at = -1;  // -1: main has not begun; 0: never refuse
// Counts each allocation of main's; true from the k-th on.
bool refused() {
  if (fail_at < 0) return false;
  ++allocs;
  return fail_at > 0 && allocs >= fail_at;
}
void start_fail_seam() {  // main begins: count from here, refuse from k on
  auto num = [](const char* v) { return v ? atoll(v) : 0; };
  fail_at = num(getenv("LAMINAR_FAIL_AT"));
  if (int fd = int(num(getenv("LAMINAR_COUNT_FD")))) {
    static int out = fd;
    atexit([] { dprintf(out, "%lld\n", allocs); });
  }
}
#else
constexpr bool refused() { return false; }
void start_fail_seam() {}
#endif

void* operator new(std::size_t z) {
  for (;;) {
    if (void* p = refused() ? nullptr : malloc(z ? z : 1)) return p;
    auto h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}
// The library's own nothrow allocations must pair with the delete below too.
void* operator new(std::size_t z, const std::nothrow_t&) noexcept {
  try {
    return operator new(z);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
