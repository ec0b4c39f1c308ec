/*
 * Turns the engine's global status into Status values and fits its codes into the standard
 * error_code scheme. EngineCategory gives a code its text and, through ErrorClassOf, maps it to
 * one of the broader conditions of ConditionCategory. Status::FromEngine reads globals that a
 * later engine call may overwrite, so it belongs directly after the call it reports on.
 */
#include <tamblin/cxx/status.hpp>

namespace tamblin::cxx {

namespace {

class EngineCodes final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tamblin"; }
  std::string message(int code) const override {
    std::string text = ErrorMessage(static_cast<std::int16_t>(code));
    return text.empty() ? "error " + std::to_string(code) : text;
  }
  std::error_condition default_error_condition(int code) const noexcept override {
    std::uint16_t c = ErrorClassOf(static_cast<std::int16_t>(code));
    // A code without a class gets the default condition, value 0 of the generic category, and so
    // equals no Condition.
    if (c == 0) return {};
    return {static_cast<int>(c), ConditionCategory()};
  }
};

class ErrorClasses final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tamblin class"; }
  std::string message(int c) const override {
    switch (static_cast<Condition>(c)) {
      case Condition::NotFound: return "not found";
      case Condition::Retry: return "refused for now; a retry may succeed";
      case Condition::Restored: return "failed in save mode and undone";
      case Condition::Failure: return "failed";
    }
    return "class " + std::to_string(c);
  }
};

}  // namespace

const std::error_category& EngineCategory() noexcept {
  // Error categories compare by address, so there must be exactly one object; it is built at the
  // first call.
  static const EngineCodes category;
  return category;
}

const std::error_category& ConditionCategory() noexcept {
  static const ErrorClasses category;
  return category;
}

std::error_condition make_error_condition(Condition c) noexcept {
  return {static_cast<int>(c), ConditionCategory()};
}

Status Status::FromEngine() {
  if (EngineOk) return Status();
  // A failure without a code is still a failure (it cannot happen through the guard).
  std::int16_t code = EngineError != 0 ? EngineError : static_cast<std::int16_t>(UndefinedAccessError);
  return Status(code, tamblin::DosError, tamblin::DosFunction);
}

std::string Status::Message() const { return Ok() ? std::string() : ErrorMessage(code_); }

std::string Status::ToString() const {
  if (Ok()) return "ok";
  std::string text = Message();
  // A code without a text gives the number alone, with no trailing space.
  return std::to_string(code_) + (text.empty() ? "" : " " + text);
}

}  // namespace tamblin::cxx

namespace tamblin {
std::error_code make_error_code(ErrorCode code) noexcept {
  return {static_cast<int>(code), cxx::EngineCategory()};
}
}  // namespace tamblin
