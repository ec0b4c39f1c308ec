// Keys and records as fbview shows them: as text (bytes the list cannot show become '.'), in
// hexadecimal, as a dump of the whole record, as the one line Copy puts on the clipboard, and
// the key a user types into the Go to key box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamblin.h"

namespace tamblin::viewer {

// Control characters and bytes the code page leaves undefined become '.'.
std::string ShownText(const std::uint8_t* bytes, std::size_t n);
// Upper-case hexadecimal, two digits a byte.
std::string HexText(const std::uint8_t* bytes, std::size_t n);

// 16 bytes a line: the offset, the bytes in hex, and the same bytes as text.
std::string RecordDump(const std::uint8_t* bytes, std::size_t n);

// The row as one line of text, fields separated by tabs: the reference, the key as text, the
// key in hex and the record in hex (empty when the record could not be read).
std::string CopyLine(RecordRef ref, const KeyString& key, const std::uint8_t* record,
                     std::size_t length);

// The key typed as text (up to 30 characters) or in hex (either case, blanks between the
// digits allowed, at most 30 bytes). Nothing for hex that is not a whole number of bytes.
std::optional<KeyString> KeyFromInput(std::string_view typed, bool hex);

}  // namespace tamblin::viewer
