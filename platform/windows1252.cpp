/*
 * Converts through one 32-entry table, indexed directly from byte to character and searched the
 * other way; values outside 80h-9Fh pass through unchanged.
 */
#include "platform/windows1252.h"

namespace tamblin::platform {
namespace {

// 80h..9Fh; the undefined positions hold their own value (a C1 control).
constexpr char16_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

char16_t Windows1252ToUnicode(std::uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighTable[byte - 0x80];
  return byte;
}

bool UnicodeToWindows1252(char32_t ch, std::uint8_t& byte) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
    byte = static_cast<std::uint8_t>(ch);
    return true;
  }
  // Characters 80h-9Fh come here too: U+0081 is found at index 1 and gives 81h, while U+0080 is
  // not in the table and fails.
  for (int i = 0; i < 32; ++i) {
    if (kHighTable[i] == ch) {
      byte = static_cast<std::uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace tamblin::platform
