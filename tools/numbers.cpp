/*
 * Reads a minus sign and up to 18 digits, leading zeros included; a plus sign, a blank or a lone
 * "-" gives nothing.
 */
#include "tools/numbers.h"

namespace tamblin::tool {

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 18) return std::nullopt;  // 18 digits always fit
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

}  // namespace tamblin::tool
