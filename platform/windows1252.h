// Windows-1252, the single-byte code page of all text the system stores, against Unicode,
// without any windowing layer (the tools convert with it too). Bytes 00h-7Fh and A0h-FFh are
// Latin-1; 80h-9Fh hold typographic characters, except 81h, 8Dh, 8Fh, 90h and 9Dh, which the
// code page leaves undefined. Those five map to the C1 controls of the same value and back,
// so that any byte string survives a round trip.
#pragma once

#include <cstdint>

namespace tamblin::platform {

// The Unicode character of one byte.
char16_t Windows1252ToUnicode(std::uint8_t byte);
// The byte of one Unicode character; false when the code page has none.
bool UnicodeToWindows1252(char32_t ch, std::uint8_t& byte);

}  // namespace tamblin::platform
