// Trace: debug(a, b, ...) writes one line to standard error, "[a, b, ...]: " (the
// arguments' text) then each value followed by "; ". Pairs show as "(a, b)" and
// containers as "{a,b,c}"; the two nest, so a whole set list shows in one call.
// Cost: every piece is its own write (stderr is unit-buffered). Values are formatted in
// place, by reference, so a trace line allocates nothing and memory cannot run out in it.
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

// The label is built at compile time and written before the values are evaluated.
#define debug(...)                      \
  (std::cerr << "[" #__VA_ARGS__ "]: ", \
   [](const auto&... x) { ((std::cerr << x << "; "), ...) << std::endl; }(__VA_ARGS__))
