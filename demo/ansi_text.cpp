#include "demo/ansi_text.h"

#include <cstdint>

namespace tamblin::demo {

char AnsiUpper(char c) {
  auto b = static_cast<std::uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
  // E0..FE are the accented small letters of C0..DE; F7 is the division sign.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
  switch (b) {
    case 0x9A: return static_cast<char>(0x8A);  // s caron
    case 0x9C: return static_cast<char>(0x8C);  // oe
    case 0x9E: return static_cast<char>(0x8E);  // z caron
    case 0xFF: return static_cast<char>(0x9F);  // y diaeresis
    default: return c;
  }
}

std::string AnsiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AnsiUpper(c);
  return upper;
}

}  // namespace tamblin::demo
