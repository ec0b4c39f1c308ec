// Result<T>: a value or the Status of the failure that prevented it. The members mirror
// std::expected<T, Status> in this layer's naming; the project is C++20, and a std::expected
// chosen by the consumer's language level would give the library two layouts of one type.
#pragma once

#include <optional>
#include <utility>

#include <tamblin/cxx/status.hpp>

namespace tamblin::cxx {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts to its result
  // A failure. A success Status names no value, so it is kept as an invalid handle's failure.
  Result(cxx::Status status)  // NOLINT: so does a failure
      : status_(status.Ok() ? cxx::Status(InvalidFileblock) : status) {}

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  const cxx::Status& Status() const { return status_; }

  // The value; throws Error when there is none.
  T& Value() & {
    Check();
    return *value_;
  }
  const T& Value() const& {
    Check();
    return *value_;
  }
  T&& Value() && {
    Check();
    return std::move(*value_);
  }
  template <typename U>
  T ValueOr(U&& fallback) const& {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  // Unchecked access, for code that tested Ok().
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  void Check() const {
    if (!value_) throw Error(status_);
  }
  std::optional<T> value_;
  cxx::Status status_;
};

}  // namespace tamblin::cxx
