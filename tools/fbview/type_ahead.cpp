/*
 * Grows one typed prefix character by character; Type asks Continues before it updates lastMs_,
 * since afterwards the pause would always be zero.
 */
#include "tools/fbview/type_ahead.h"

#include "index/key.h"

namespace tamblin::viewer {

bool TypeAhead::Continues(std::int32_t nowMs) const {
  std::int32_t pause = nowMs - lastMs_;
  // From 86,399,900 to 200 the difference is -86,399,700, which becomes 300 ms.
  if (pause < 0) pause += 86'400'000;  // past midnight
  return !prefix_.empty() && pause <= PauseMs && prefix_.size() < static_cast<std::size_t>(MaxKeyLen);
}

const std::string& TypeAhead::Type(char c, std::int32_t nowMs) {
  if (!Continues(nowMs)) prefix_.clear();
  prefix_.push_back(c);
  lastMs_ = nowMs;
  return prefix_;
}

}  // namespace tamblin::viewer
