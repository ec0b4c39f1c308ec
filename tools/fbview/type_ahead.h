// Search by typing: characters typed in quick succession make up one prefix; after a pause
// the next character starts a new one.
#pragma once

#include <cstdint>
#include <string>

namespace tamblin::viewer {

class TypeAhead {
 public:
  // Longest pause between two characters of one prefix.
  static constexpr std::int32_t PauseMs = 1000;

  // The prefix after typing `c` at `nowMs` (milliseconds since midnight): the old prefix and
  // c when the pause since the last character was short, else c alone. At most 30 characters.
  const std::string& Type(char c, std::int32_t nowMs);
  // True when a character typed at `nowMs` would continue the prefix.
  bool Continues(std::int32_t nowMs) const;
  void Reset() { prefix_.clear(); }
  const std::string& Prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::int32_t lastMs_ = 0;
};

}  // namespace tamblin::viewer
