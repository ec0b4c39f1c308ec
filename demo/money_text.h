// Money as text, the same under every locale of the process: a point before the decimals,
// no grouping. Random data writes amounts and balances this way, and the order filter reads
// balances this way.
#pragma once

#include <string>
#include <string_view>

namespace tamblin::demo {

// The value in fixed-point notation with `decimals` decimals, right-aligned in `width`
// characters (longer when it needs more).
std::string FormatFixed(double value, int decimals, int width);

// A decimal number and nothing else: an optional sign, digits with at most one decimal point
// among them (at least one digit), and an optional exponent (e or E, an optional sign,
// digits). "nan", "inf" and hexadecimal numbers are not numbers here. A value beyond the
// range of a double reads as an infinity, one too small as 0, with its sign.
bool ReadDecimal(std::string_view text, double& value);

// A balance as the filter reads it: leading blanks skipped, then the rest of the text must
// be a number. False when it is not.
bool ReadBalance(const char* text, double& value);

inline constexpr double BalanceLimit = 1000.0;

}  // namespace tamblin::demo
