/*
 * Converts bytes to text and back in two forms, bare hexadecimal and a quoted string with escapes.
 * FromHex and FromQuoted return nothing for malformed text rather than a partial result, and
 * FromQuoted reads back whatever Quoted writes.
 */
#include "tools/hex.h"

namespace tamblin::tool {

namespace {

constexpr char Digits[] = "0123456789abcdef";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHexByte(std::string& out, unsigned char b) {
  out.push_back(Digits[b >> 4]);
  out.push_back(Digits[b & 15]);
}

}  // namespace

std::string ToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendHexByte(out, static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> FromHex(std::string_view text) {
  // Tested before the length, since a single character would fail as an odd number of digits;
  // empty text gives no bytes too.
  if (text == "-") return std::string();
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = DigitValue(text[i]);
    int lo = DigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::optional<std::string> FromQuoted(std::string_view text) {
  // The length test keeps a lone quote from serving as both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return std::nullopt;  // a quote inside must be escaped
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash with nothing after it escapes nothing, so the text is refused.
    if (++i == text.size()) return std::nullopt;
    if (text[i] == '"' || text[i] == '\\') {
      out.push_back(text[i]);
    } else if (text[i] == 'x' && i + 2 < text.size() && DigitValue(text[i + 1]) >= 0 &&
               DigitValue(text[i + 2]) >= 0) {
      // Exactly two digits are taken: \x41B gives the byte 0x41 and then the letter B.
      out.push_back(static_cast<char>(DigitValue(text[i + 1]) * 16 + DigitValue(text[i + 2])));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    // Unsigned, so that bytes from 0x80 up compare as large values where char is signed.
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      AppendHexByte(out, b);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tamblin::tool
