// Trace: debug(a, b, ...) writes "[a, b, ...]: " then each value and "; " as one line to
// standard error; pairs show as "(a, b)", containers as "{a,b,c}", nested.
// Cost: a write per piece (stderr is unit-buffered); values are formatted in place, so a
// line allocates nothing. Status: tests/cases.py and tests/stress.py check it byte for byte.
#pragma once
#include <iostream>
#include <string_view>
#include <type_traits>
#include <utility>

// Anything with an end position shows as a container, except text: it has an
// end position too, but keeps the standard insertion.
template <class T, class = void>
constexpr bool listable = false;
template <class T>
constexpr bool listable<T, std::void_t<decltype(std::end(std::declval<const T&>()))>> =
    !std::is_convertible_v<T, std::string_view>;

// Declared first because each formats the other's values.
template <class A, class B>
std::ostream& operator<<(std::ostream& o, const std::pair<A, B>& p);
template <class T, class = std::enable_if_t<listable<T>>>
std::ostream& operator<<(std::ostream& o, const T& x);

template <class A, class B>
std::ostream& operator<<(std::ostream& o, const std::pair<A, B>& p) {
  return o << "(" << p.first << ", " << p.second << ")";
}

template <class T, class>
std::ostream& operator<<(std::ostream& o, const T& x) {
  int f = 0;
  o << "{";
  for (const auto& e : x) o << (f++ ? "," : "") << e;
  return o << "}";
}

#ifdef LAMINAR_NO_TRACE  // laminar-for-tools: nothing written, nothing evaluated
#define debug(...) ((void)0)
#else
// The label is built at compile time and written before the values are evaluated.
#define debug(...)                      \
  (std::cerr << "[" #__VA_ARGS__ "]: ", \
   [](const auto&... x) { ((std::cerr << x << "; "), ...) << std::endl; }(__VA_ARGS__))
#endif
