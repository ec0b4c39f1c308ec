/*
 * Turns key and record bytes into the texts the viewer shows and copies, and typed input back into
 * a key. ShownText gives one character a byte and HexText two, which keeps columns aligned; the
 * dump and the copied line are built from both.
 */
#include "tools/fbview/record_text.h"

#include <cstdio>

#include "tools/hex.h"

namespace tamblin::viewer {

namespace {

constexpr std::size_t DumpWidth = 16;

// Control codes, DEL and the five codes Windows-1252 leaves unassigned.
bool Undefined(std::uint8_t b) {
  return b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

}  // namespace

std::string ShownText(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  text.reserve(n);
  for (std::size_t i = 0; i < n; ++i) text.push_back(Undefined(bytes[i]) ? '.' : static_cast<char>(bytes[i]));
  return text;
}

std::string HexText(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

std::string RecordDump(const std::uint8_t* bytes, std::size_t n) {
  std::string dump;
  for (std::size_t at = 0; at < n; at += DumpWidth) {
    std::size_t count = n - at < DumpWidth ? n - at : DumpWidth;
    char offset[32];
    std::snprintf(offset, sizeof offset, "%05zX  ", at);
    dump += offset;
    // Places past the end get blanks as wide as a byte, including the gap after the eighth, so the
    // text column stays aligned. A 40-byte record ends with a row at 00020 holding 8 bytes.
    for (std::size_t i = 0; i < DumpWidth; ++i)
      dump += i < count ? HexText(bytes + at + i, 1) + (i == 7 ? "  " : " ") : (i == 7 ? "    " : "   ");
    dump += " " + ShownText(bytes + at, count) + "\n";
  }
  return dump;
}

std::string CopyLine(RecordRef ref, const KeyString& key, const std::uint8_t* record,
                     std::size_t length) {
  return std::to_string(ref) + "\t" + ShownText(key.Text, key.Length) + "\t" +
         HexText(key.Text, key.Length) + "\t" + (record ? HexText(record, length) : std::string());
}

// In hex, blanks are dropped first: "4A 6F" gives "Jo", and blanks alone give the empty key. Bad
// digits or more than MaxKeyLen bytes give nullopt.
std::optional<KeyString> KeyFromInput(std::string_view typed, bool hex) {
  if (!hex) return KeyString(typed);
  std::string digits;
  for (char c : typed)
    if (c != ' ') digits.push_back(c);
  if (digits.empty()) return KeyString();
  std::optional<std::string> bytes = tool::FromHex(digits);
  if (!bytes || bytes->size() > MaxKeyLen) return std::nullopt;
  return KeyString(*bytes);
}

}  // namespace tamblin::viewer
