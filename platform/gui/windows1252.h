// Windows-1252, the single-byte code page of all text the system stores, and Qt's Unicode.
// Bytes 00h-7Fh and A0h-FFh are Latin-1; 80h-9Fh hold typographic characters, except 81h,
// 8Dh, 8Fh, 90h and 9Dh, which the code page leaves undefined. Those five map to the C1
// controls of the same value and back, so that any byte string survives a round trip.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamblin::gui {

// The Unicode character of one byte.
char16_t Windows1252ToUnicode(std::uint8_t byte);
// The byte of one Unicode character; false when the code page has none.
bool UnicodeToWindows1252(char32_t ch, std::uint8_t& byte);

QString Windows1252ToQString(std::string_view bytes);
// Encodes text; a character the code page cannot hold becomes '?' and makes the result false.
bool QStringToWindows1252(const QString& text, std::string& bytes);
// The same, for callers that only want the bytes.
std::string QStringToWindows1252(const QString& text);

}  // namespace tamblin::gui
