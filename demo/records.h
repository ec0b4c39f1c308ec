// The record layouts of the demo's two Fileblocks. Every field is a byte array, so the
// structs have no padding and their bytes are the record images stored in the data files.
// Text fields hold zero-terminated Windows-1252 text; a field of n bytes holds at most n - 1
// characters, and the bytes behind the terminator carry no meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace tamblin::demo {

struct CustomerRecord {
  std::uint8_t FreeLink[4];  // 0 while the record is in use
  char CustomerNo[6];
  char LastName[16];
  char FirstName[16];
  char Address[26];
  char City[21];
  char State[3];
  char Zip[11];
  char Phone[13];
};

struct OrderRecord {
  std::uint8_t FreeLink[4];
  char CustomerNo[6];  // the customer the order belongs to
  char Product[26];
  char Amount[11];     // decimal number as text
  char Balance[11];    // decimal number as text
};

static_assert(sizeof(CustomerRecord) == 116);
static_assert(offsetof(CustomerRecord, CustomerNo) == 4);
static_assert(offsetof(CustomerRecord, LastName) == 10);
static_assert(offsetof(CustomerRecord, FirstName) == 26);
static_assert(offsetof(CustomerRecord, Address) == 42);
static_assert(offsetof(CustomerRecord, City) == 68);
static_assert(offsetof(CustomerRecord, State) == 89);
static_assert(offsetof(CustomerRecord, Zip) == 92);
static_assert(offsetof(CustomerRecord, Phone) == 103);

static_assert(sizeof(OrderRecord) == 58);

// A record's fields: its bytes after the FreeLink, which the dialogs edit.
template <typename Record>
std::span<std::uint8_t> FieldBytes(Record& record) {
  static_assert(offsetof(Record, FreeLink) == 0);
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  return {bytes + sizeof record.FreeLink, sizeof record - sizeof record.FreeLink};
}
static_assert(offsetof(OrderRecord, CustomerNo) == 4);
static_assert(offsetof(OrderRecord, Product) == 10);
static_assert(offsetof(OrderRecord, Amount) == 36);
static_assert(offsetof(OrderRecord, Balance) == 47);

// The text of a field up to its terminator (the whole field if it has none).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  const void* end = std::memchr(field, 0, N);
  std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : N;
  return std::string(field, length);
}

// Stores text in a field: cut at the first NUL and at N - 1 characters, then terminated.
// The bytes behind the terminator are left as they were.
template <std::size_t N>
void SetField(char (&field)[N], std::string_view text) {
  std::size_t length = text.find('\0');
  if (length == std::string_view::npos) length = text.size();
  if (length > N - 1) length = N - 1;
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

}  // namespace tamblin::demo
