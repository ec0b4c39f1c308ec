// Byte strings as text: hexadecimal for scripts, and a readable form with \xHH escapes for
// listings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamblin::tool {

// Lower-case hexadecimal, two digits a byte; the empty string stays empty.
std::string ToHex(std::string_view bytes);
// Either case; "-" stands for the empty string. Nothing for an odd length or a non-hex digit.
std::optional<std::string> FromHex(std::string_view text);
// The inverse of Quoted: text in double quotes, with \" \\ and \xHH escapes. Nothing when
// the quotes are missing, an escape is bad or anything follows the closing quote.
std::optional<std::string> FromQuoted(std::string_view text);
// Printable ASCII as it is, every other byte (and the quote and backslash) as \xHH, all in
// double quotes, so that blanks at either end stay visible.
std::string Quoted(std::string_view bytes);

}  // namespace tamblin::tool
