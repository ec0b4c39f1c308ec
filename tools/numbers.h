// Decimal numbers as the tool's arguments and scripts write them, passed on in the width the
// engine operation takes, so that out-of-range values reach the engine's own checks.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tamblin::tool {

// An optional minus sign and decimal digits, within the 64-bit range.
std::optional<std::int64_t> ParseDecimal(std::string_view text);

// A signed width takes its own range; an unsigned width also takes the negative values of
// its signed twin, which wrap (key number -1 is 65535 and names no index).
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  static_assert(std::is_integral_v<T>);
  auto v = ParseDecimal(text);
  if (!v) return std::nullopt;
  using S = std::make_signed_t<T>;
  constexpr auto low = static_cast<std::int64_t>(std::numeric_limits<S>::min());
  constexpr auto high = static_cast<std::int64_t>(std::numeric_limits<T>::max());
  if (*v < low || *v > high) return std::nullopt;
  return static_cast<T>(static_cast<std::make_unsigned_t<T>>(*v));
}

}  // namespace tamblin::tool
