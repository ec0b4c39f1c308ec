// The outcome of a call: Status (the engine's code with its class and message, or success),
// the std::error_code category of the engine's codes and the conditions of their classes, and
// Error, the exception that carries a Status where no value can (a range's steps, Value()).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include <tamblin.h>

namespace tamblin::cxx {

// The classes of the engine's codes, as conditions: `status.ToErrorCode() == Condition::NotFound`.
enum class Condition { NotFound = 1, Retry = 2, Restored = 3, Failure = 4 };

const std::error_category& EngineCategory() noexcept;     // "tamblin": the codes
const std::error_category& ConditionCategory() noexcept;  // "tamblin class": the classes

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  explicit Status(std::int16_t code, std::uint16_t dosError = 0, std::uint16_t dosFunction = 0)
      : code_(code), dosError_(dosError), dosFunction_(dosFunction) {}
  // What the engine's last call left: success, or its code with DosError and DosFunction.
  static Status FromEngine();

  bool Ok() const { return code_ == 0; }
  explicit operator bool() const { return Ok(); }
  ErrorCode Code() const { return static_cast<ErrorCode>(code_); }
  std::uint16_t Class() const { return ErrorClassOf(code_); }  // 0..4
  bool NotFound() const { return Class() == 1; }
  bool Retryable() const { return Class() == 2; }
  bool Restored() const { return Class() == 3; }
  std::uint16_t DosError() const { return dosError_; }
  std::uint16_t DosFunction() const { return dosFunction_; }
  std::string Message() const;   // the engine's text of the code ("" for success)
  std::string ToString() const;  // "10230 Cannot add duplicate key", or "ok"
  std::error_code ToErrorCode() const { return {code_, EngineCategory()}; }

  friend bool operator==(const Status& a, const Status& b) { return a.code_ == b.code_; }
  friend bool operator==(const Status& a, ErrorCode code) { return a.code_ == code; }

 private:
  std::int16_t code_ = 0;
  std::uint16_t dosError_ = 0;
  std::uint16_t dosFunction_ = 0;
};

// A failure where no Status can be returned: carries it, and its std::error_code.
class Error : public std::system_error {
 public:
  explicit Error(const Status& status)
      : std::system_error(status.ToErrorCode(), status.ToString()), status_(status) {}
  const cxx::Status& Status() const { return status_; }

 private:
  cxx::Status status_;
};

std::error_condition make_error_condition(Condition c) noexcept;

}  // namespace tamblin::cxx

namespace tamblin {
// A code as a std::error_code: `std::error_code ec = DuplicateKey;`.
std::error_code make_error_code(ErrorCode code) noexcept;
}  // namespace tamblin

template <>
struct std::is_error_code_enum<tamblin::ErrorCode> : std::true_type {};
template <>
struct std::is_error_condition_enum<tamblin::cxx::Condition> : std::true_type {};
