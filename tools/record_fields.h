// A record layout for the CSV and JSON forms of dump and load: named fields at fixed places
// of the record, written "name:offset:length:type,..." with offsets counted from the start
// of the record (its 4-byte FreeLink included), as key descriptions count them. Types:
//   text     zero-terminated Windows-1252 text (the whole field when it has no zero), shown
//            as UTF-8; loaded text is zero-padded
//   hex      the bytes in lower-case hexadecimal
//   int      a little-endian signed integer of 1, 2, 4 or 8 bytes
//   decimal  a decimal number held as zero-terminated text (as the demo keeps amounts); a
//            JSON number, and checked to be one when loaded
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamblin::tool {

enum class FieldType { Text, Hex, Int, Decimal };

struct RecordField {
  std::string Name;
  std::int32_t Offset = 0;
  std::int32_t Length = 0;
  FieldType Type = FieldType::Text;
};

// False with a reason in `error`; every field must lie within a record of recordLength
// bytes when recordLength > 0.
bool ParseRecordFields(std::string_view text, std::int32_t recordLength, std::vector<RecordField>& fields,
                       std::string& error);

// The field's value as text (UTF-8 for text).
std::string FieldValue(const RecordField& field, const std::uint8_t* record);
// Stores `value` (UTF-8 for text) into the field; false with a reason in `error`.
bool StoreFieldValue(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& error);

// Whether the value is written unquoted in JSON.
inline bool IsJsonNumber(FieldType type) { return type == FieldType::Int || type == FieldType::Decimal; }

}  // namespace tamblin::tool
