/*
 * Converts between doubles and decimal text with to_chars and from_chars, which ignore the process
 * locale. Reading takes two passes: ShapeOf checks the whole text against the accepted grammar and
 * notes its sign and size, then from_chars computes the value. The shape is needed again when
 * from_chars reports a result out of range, because that error alone does not say in which
 * direction.
 */
#include "demo/money_text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace tamblin::demo {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The shape of a decimal number; `magnitude` is the power of ten of its first significant
// digit, plus one (0 for a value of zero), which tells an overflow from an underflow.
struct DecimalShape {
  bool valid = false;
  bool negative = false;
  long long magnitude = 0;
};

// Scans the whole text once; valid stays false unless every character fits the grammar. For
// 123.45e2 there are three digits before the point and the exponent is 2, so magnitude is 5; for
// 0.004 two zeros follow the point, so it is -2.
DecimalShape ShapeOf(std::string_view text) {
  DecimalShape shape;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) shape.negative = text[i++] == '-';
  int digits = 0;
  long long beforePoint = 0;  // significant digits before the point
  long long zerosAfterPoint = 0;
  bool significant = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    ++digits;
    significant = significant || c != '0';
    if (!point && significant) ++beforePoint;
    if (point && !significant) ++zerosAfterPoint;
  }
  if (digits == 0) return shape;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    if (i == text.size() || !IsDigit(text[i])) return shape;
    // The exponent stops growing once it reaches 1000000000, so a long run of digits cannot
    // overflow it. The remaining digits are still consumed, because the check for the end of the
    // text depends on it.
    for (; i < text.size() && IsDigit(text[i]); ++i)
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    if (minus) exponent = -exponent;
  }
  if (i != text.size()) return shape;
  shape.valid = true;
  if (significant) shape.magnitude = (beforePoint > 0 ? beforePoint : -zerosAfterPoint) + exponent;
  return shape;
}

}  // namespace

std::string FormatFixed(double value, int decimals, int width) {
  // The largest double has 309 digits before the point, so with a sign and a point 89 decimals
  // still fit. If to_chars fails, the text is empty and is then padded to width blanks.
  char digits[400];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  std::string text = ec == std::errc() ? std::string(digits, end) : std::string();
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

bool ReadDecimal(std::string_view text, double& value) {
  DecimalShape shape = ShapeOf(text);
  if (!shape.valid) return false;
  // from_chars takes no plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  double read = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), read, std::chars_format::general);
  // 1e400 has magnitude 401 and becomes infinity; 1e-400 has magnitude -399 and becomes 0. The
  // caller's value is assigned only after this, so a false return leaves it unchanged.
  if (ec == std::errc::result_out_of_range) {
    read = shape.magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (shape.negative) read = -read;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  value = read;
  return true;
}

bool ReadBalance(const char* text, double& value) {
  while (*text == ' ') ++text;
  return ReadDecimal(text, value);
}

}  // namespace tamblin::demo
