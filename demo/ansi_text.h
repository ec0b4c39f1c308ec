// Upper-case conversion of single-byte Windows-1252 text, as the system's ANSI conversion
// does it: a-z, and the accented small letters that have a capital in the code page.
#pragma once

#include <string>
#include <string_view>

namespace tamblin::demo {

char AnsiUpper(char c);
std::string AnsiUpper(std::string_view text);

}  // namespace tamblin::demo
