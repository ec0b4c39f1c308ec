/*
 * Builds JSON text by appending to one string, with no tree behind it. Each value and each key
 * first goes through BeforeValue, which decides on the comma from two pieces of state: a stack
 * with one flag per open object or array, and the mark a key leaves for its value. The writer does
 * not check nesting, so the caller has to pair every Begin with its End and give each object
 * member a key.
 */
#include "tools/json_writer.h"

namespace tamblin::tool {

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]`, 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
  unsigned char b = byte(i);
  std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  // Tested before any byte after the lead is read, so E2 82 at the end of the text counts as no
  // sequence.
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t j = 1; j < n; ++j)
    if ((byte(i + j) & 0xC0) != 0x80) return 0;
  unsigned char c = byte(i + 1);
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0) || (b == 0xF0 && c < 0x90) || (b == 0xF4 && c >= 0x90))
    return 0;
  return n;
}

}  // namespace

std::string JsonQuoted(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else if (std::size_t n = b >= 0x80 ? Utf8Length(bytes, i) : 0; n > 0) {
      out.append(bytes.substr(i, n));
      // The whole sequence is consumed here, so the shared step of one byte at the loop's end must
      // be skipped.
      i += n;
      continue;
    } else {
      // A control character, DEL, or a byte of no UTF-8 sequence: U+0000..U+00FF.
      out += "\\u00";
      out += Digits[b >> 4];
      out += Digits[b & 15];
    }
    ++i;
  }
  return out + "\"";
}

// A key takes the comma for its member, so the value after it takes none. Two members come out as
// {"a":1,"b":2}: the first key finds the flag true and clears it, the second finds it false and
// writes the comma. Outside any container there is no flag and no comma.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) text_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  // Pushed after BeforeValue, which must still see the flag of the enclosing container.
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  text_ += '}';
  // Needs an open container, as the stack must not be empty here. The outer flag was already
  // cleared when this object began.
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  text_ += ']';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  text_ += JsonQuoted(name);
  text_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  text_ += JsonQuoted(value);
  return *this;
}

JsonWriter& JsonWriter::Number(std::int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

bool IsDecimalNumber(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t whole = i;
  // A lone "-" has no digits, and "007" has a leading zero before others; "0" and "-0.5" pass.
  if (digits() == 0 || (s[whole] == '0' && i - whole > 1)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  // Whatever is left over refuses the text, so an exponent as in "1e5" is no number here.
  return i == s.size();
}

// The text is not checked here; the caller tests it with IsDecimalNumber first.
JsonWriter& JsonWriter::Raw(std::string_view number) {
  BeforeValue();
  text_ += number;
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

}  // namespace tamblin::tool
