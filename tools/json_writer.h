// JSON for the machine-readable reports (info --json, check --json), written by hand: objects
// and arrays with their commas, and strings escaped so that any byte a file name, key or
// finding may hold comes out as valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamblin::tool {

// A string as a JSON string literal: the quote, the backslash and control characters
// escaped; well-formed UTF-8 kept as it is; any other byte taken as the Latin-1 character of
// that value (\u00XX), so that the output is always valid.
std::string JsonQuoted(std::string_view bytes);

// Whether `text` is a number as JSON writes it: -?(0|[1-9][0-9]*)(\.[0-9]+)?
bool IsDecimalNumber(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the object being written.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view value);
  JsonWriter& Number(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A number already in JSON's form (IsDecimalNumber), written as it is.
  JsonWriter& Raw(std::string_view number);

  // The text written, with a newline at the end.
  std::string Text() const { return text_ + "\n"; }

 private:
  void BeforeValue();

  std::string text_;
  std::vector<bool> first_;  // per open object or array: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace tamblin::tool
