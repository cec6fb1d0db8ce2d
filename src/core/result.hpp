// Result<T>: exactly one of a value or the error text the user sees.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvanthel {

// Carries either a value or an error text out of a call. Callers test ok() first, then read
// value() after success or error() after failure; in the general form std::get throws
// std::bad_variant_access when the wrong side is asked for. Failing code returns an Error from
// make_error, which converts by itself, and take_error moves that text on into a Result of another
// type.
struct Error {
  std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(data_).text; }
  Error take_error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)), is_ok_(false) {}

  bool ok() const { return is_ok_; }
  explicit operator bool() const { return is_ok_; }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  // Tells failure apart from success even when the error text is empty.
  bool is_ok_ = true;
};

inline Result<void> ok_result() { return {}; }

}  // namespace corvanthel
