/*
 * Translates between named fields of a record and text. ParseRecordFields turns a list such as
 * "name:4:10:text" into fields and checks their places, and FieldValue and StoreFieldValue then
 * read and write record bytes through them without further bounds checks. Text is Windows-1252 in
 * the record and UTF-8 outside, and integers lie lowest byte first. StoreFieldValue checks the
 * whole value before it touches the record, so a refused value leaves the record as it was.
 */
#include "tools/record_fields.h"

#include <cstring>
#include <set>

#include "platform/windows1252.h"
#include "tools/hex.h"
#include "tools/numbers.h"

namespace tamblin::tool {

namespace {

bool Fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// Three bytes are the longest form needed, since every Windows-1252 character lies below U+10000.
// The euro sign, U+20AC, becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of UTF-8 text; false on a malformed sequence.
bool NextUtf8(std::string_view s, std::size_t& i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return false;
  // The lead byte gives its low bits and each later byte six more: E2 82 AC runs through 0x2 and
  // 0x82 to 0x20AC.
  c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
  for (std::size_t j = 1; j < n; ++j) {
    auto t = static_cast<unsigned char>(s[i + j]);
    if ((t & 0xC0) != 0x80) return false;
    c = (c << 6) | (t & 0x3F);
  }
  // Moved only on success; on entry the index must lie inside the text.
  i += n;
  return true;
}

// Looser than JSON's form: "+5", ".5" and "5." pass, and only a text without any digit, such as
// "." or "-", lacks a number. A value accepted here can therefore fail IsDecimalNumber.
bool IsDecimal(std::string_view s) {
  std::size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  return digits > 0 && i == s.size();
}

// The view points into the record and lives no longer than it. A field filled to its last byte has
// no zero and is taken whole.
std::string_view ZeroTerminated(const RecordField& f, const std::uint8_t* record) {
  const auto* start = reinterpret_cast<const char*>(record + f.Offset);
  const void* zero = std::memchr(start, 0, static_cast<std::size_t>(f.Length));
  return {start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start)
                      : static_cast<std::size_t>(f.Length)};
}

}  // namespace

bool ParseRecordFields(std::string_view text, std::int32_t recordLength, std::vector<RecordField>& fields,
                       std::string& error) {
  fields.clear();
  std::set<std::string> names;
  // With <=, an empty list or a trailing comma still yields one empty item, which is then refused
  // for its missing parts.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::vector<std::string_view> parts;
    for (std::size_t p = 0;;) {
      std::size_t colon = item.find(':', p);
      // Empty parts are kept, so a missing offset is found as a bad number instead of shifting the
      // parts after it.
      parts.push_back(item.substr(p, colon == std::string_view::npos ? std::string_view::npos : colon - p));
      if (colon == std::string_view::npos) break;
      p = colon + 1;
    }
    const std::string shown(item);
    if (parts.size() != 4 || parts[0].empty())
      return Fail(error, "field \"" + shown + "\" is not name:offset:length:type");
    RecordField f;
    f.Name = std::string(parts[0]);
    auto offset = ParseNumber<std::int32_t>(parts[1]);
    auto length = ParseNumber<std::int32_t>(parts[2]);
    if (!offset || !length || *offset < 0 || *length < 1)
      return Fail(error, "field \"" + shown + "\": bad offset or length");
    f.Offset = *offset;
    f.Length = *length;
    if (parts[3] == "text") f.Type = FieldType::Text;
    else if (parts[3] == "hex") f.Type = FieldType::Hex;
    else if (parts[3] == "int") f.Type = FieldType::Int;
    else if (parts[3] == "decimal") f.Type = FieldType::Decimal;
    else return Fail(error, "field \"" + shown + "\": type is text, hex, int or decimal");
    if (f.Type == FieldType::Int && f.Length != 1 && f.Length != 2 && f.Length != 4 && f.Length != 8)
      return Fail(error, "field \"" + shown + "\": an int is 1, 2, 4 or 8 bytes");
    // A recordLength of 0 or less leaves this check out, and the caller must then see to it that
    // the fields fit. The sum is in 64 bits because offset and length may each be near the 32-bit
    // limit.
    if (recordLength > 0 && std::int64_t{f.Offset} + f.Length > recordLength)
      return Fail(error, "field \"" + shown + "\" reaches byte " + std::to_string(std::int64_t{f.Offset} + f.Length) +
                             " of a record of " + std::to_string(recordLength) + " bytes");
    // Only names have to differ; two fields may cover the same bytes.
    if (f.Name == "ref" || !names.insert(f.Name).second)
      return Fail(error, "field name \"" + f.Name + "\" is taken (\"ref\" is the record's reference)");
    fields.push_back(f);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

std::string FieldValue(const RecordField& f, const std::uint8_t* record) {
  switch (f.Type) {
    case FieldType::Hex:
      return ToHex(std::string_view(reinterpret_cast<const char*>(record + f.Offset), static_cast<std::size_t>(f.Length)));
    case FieldType::Int: {
      std::uint64_t v = 0;
      // Goes from the last byte down, as the last is the highest: the bytes FE FF give 0xFFFE.
      for (std::int32_t i = f.Length - 1; i >= 0; --i) v = (v << 8) | record[f.Offset + i];
      // Moves the field's sign bit to the top and back, which fills the upper bits with it. For
      // two bytes the shift is 48, and 0xFFFE comes out as -2.
      int shift = 64 - 8 * f.Length;
      auto s = shift ? static_cast<std::int64_t>(v << shift) >> shift : static_cast<std::int64_t>(v);
      return std::to_string(s);
    }
    case FieldType::Decimal:
    case FieldType::Text: {
      std::string out;
      // A decimal is returned as the record holds it, with no check that it is a number.
      for (char c : ZeroTerminated(f, record)) AppendUtf8(out, platform::Windows1252ToUnicode(static_cast<std::uint8_t>(c)));
      return out;
    }
  }
  return {};
}

bool StoreFieldValue(const RecordField& f, std::string_view value, std::uint8_t* record, std::string& error) {
  std::uint8_t* at = record + f.Offset;
  const auto length = static_cast<std::size_t>(f.Length);
  switch (f.Type) {
    case FieldType::Hex: {
      // FromHex writes the empty string as "-", so an empty value is passed on that way and fills
      // the field with zeros.
      auto bytes = FromHex(value.empty() ? "-" : value);
      if (!bytes || bytes->size() > length)
        return Fail(error, f.Name + ": \"" + std::string(value) + "\" is not hexadecimal of at most " +
                               std::to_string(length) + " bytes");
      // A shorter value is padded with zeros at its end, so two bytes stored in a field of four
      // read back as eight digits.
      std::memset(at, 0, length);
      std::memcpy(at, bytes->data(), bytes->size());
      return true;
    }
    case FieldType::Int: {
      auto v = ParseDecimal(value);
      int bits = 8 * f.Length;
      // The range is the signed one: one byte takes -128 to 127, and 200 is refused. Eight bytes
      // skip the test, since its shift by 63 would overflow.
      if (!v || (bits < 64 && (*v < -(std::int64_t{1} << (bits - 1)) || *v >= (std::int64_t{1} << (bits - 1)))))
        return Fail(error, f.Name + ": \"" + std::string(value) + "\" is no integer of " + std::to_string(f.Length) +
                               (f.Length == 1 ? " byte" : " bytes"));
      auto u = static_cast<std::uint64_t>(*v);
      // Lowest byte first, as FieldValue reads it back: -2 in two bytes is FE FF.
      for (std::size_t i = 0; i < length; ++i) at[i] = static_cast<std::uint8_t>(u >> (8 * i));
      return true;
    }
    case FieldType::Decimal:
    case FieldType::Text: {
      // An empty decimal is allowed and leaves the field all zeros.
      if (f.Type == FieldType::Decimal && !value.empty() && !IsDecimal(value))
        return Fail(error, f.Name + ": \"" + std::string(value) + "\" is no decimal number");
      std::string bytes;
      for (std::size_t i = 0; i < value.size();) {
        char32_t c = 0;
        std::uint8_t b = 0;
        if (!NextUtf8(value, i, c)) return Fail(error, f.Name + ": the text is not UTF-8");
        // A zero character is refused because reading stops at the first zero, and the text after
        // it would be lost.
        if (c == 0 || !platform::UnicodeToWindows1252(c, b))
          return Fail(error, f.Name + ": the text holds a character Windows-1252 has not");
        bytes.push_back(static_cast<char>(b));
      }
      // Counted after the conversion, so an accented letter of two UTF-8 bytes takes one byte
      // here. A text of exactly the field's length fits and has no zero after it.
      if (bytes.size() > length)
        return Fail(error, f.Name + ": " + std::to_string(bytes.size()) + " characters do not fit in " +
                               std::to_string(length) + " bytes");
      // Clears the old content first; otherwise the tail of a longer earlier text would show
      // behind a shorter new one.
      std::memset(at, 0, length);
      std::memcpy(at, bytes.data(), bytes.size());
      return true;
    }
  }
  return false;
}

}  // namespace tamblin::tool
