/*
 * Carries either an answer or an error in one value. err() wraps an error in Err, which converts
 * into any Result whose error type can be built from it, and a plain T converts into the success
 * side. Result<T, E> keeps one of the two in a variant; Result<void, E> keeps a flag and a
 * default-built error, and starts out ok. The accessors assert the side they read, so callers test
 * ok() or the bool conversion first.
 */
#pragma once
// Failures are values: Result<T, E> holds either the answer or the error.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kvx {

template <class E>
struct Err {
  E error;
};
template <class E>
Err<std::decay_t<E>> err(E&& e) { return {std::forward<E>(e)}; }
inline Err<std::string> err(const char* e) { return {std::string(e)}; }

struct Ok {};

template <class T, class E = std::string>
class Result {
 public:
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class E2>
  Result(Err<E2> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  const E& error() const { assert(!ok()); return std::get<1>(v_); }
  E& error() { assert(!ok()); return std::get<1>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

// A result with nothing to answer but success.
template <class E>
class Result<void, E> {
 public:
  Result() = default;
  Result(Ok) {}
  template <class E2>
  Result(Err<E2> e) : ok_(false), e_(std::move(e.error)) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { assert(!ok_); return e_; }

 private:
  bool ok_ = true;
  E e_{};
};

using Status = Result<void, std::string>;

}  // namespace kvx
