// sanitizer: the AddressSanitizer defaults every checked program here starts with (laminar and
// the benchmark's references); ASAN_OPTIONS overrides each. Status: tests/process.py.
#pragma once

// A memory violation aborts like every other check; no leak scan at exit, which fails under a
// tracer and walks the whole owner table; and a failed allocation comes back to operator new
// (alloc.h).
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:abort_on_error=1:detect_leaks=0";
}
