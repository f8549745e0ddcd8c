// The result type of the language library: std::expected where the compiler can build it, and
// a small stand-in with the same operations where it cannot (clang before 16 with the
// libstdc++ 12 headers, even when the fuzz build announces the concepts level the header
// asks for).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <version>

#if defined(__cpp_lib_expected) && !(defined(__clang__) && __clang_major__ < 16)
#define TALU_LANG_STD_EXPECTED 1
#include <expected>
#endif

namespace talu::lang {

#if defined(TALU_LANG_STD_EXPECTED)

template <typename T, typename E>
using Expected = std::expected<T, E>;
template <typename E>
using Unexpected = std::unexpected<E>;

#else

template <typename E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <typename T, typename E>
class Expected {
 public:
  template <typename U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Expected> && std::is_constructible_v<T, U>)
      Expected(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

#endif

}  // namespace talu::lang
