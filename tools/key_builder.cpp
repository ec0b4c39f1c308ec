/*
 * Turns index options into key descriptions and derives keys from record bytes by them.
 * ParseIndexOptions runs one of the two parsers over each option, and KeysFitRecord then checks
 * the places against the record length. SetRebuildKeys stores the result in a table of this file,
 * from which BuildKeyFromSpec reads when it is called for a record. That last step does no bounds
 * check of its own, so KeysFitRecord has to pass before it.
 */
#include "tools/key_builder.h"

#include <algorithm>
#include <cstring>

#include "tools/numbers.h"

namespace tamblin::tool {

namespace {

std::vector<KeyBuilder> gRebuildKeys;

bool Fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

std::optional<std::int32_t> ParseCount(std::string_view text) {
  auto v = ParseNumber<std::int32_t>(text);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

}  // namespace

bool ParseKeyDescription(std::string_view text, KeyBuilder& builder, std::string& error) {
  // Starts from a blank builder, so nothing of an earlier parse remains.
  builder = KeyBuilder{};
  std::string_view number = text;
  if (!number.empty() && (number.back() == 'd' || number.back() == 'D')) {
    builder.AllowDuplicates = true;
    number.remove_suffix(1);
  }
  // A byte also takes wrapped negatives: "-1" becomes 255 and is refused only by the range check
  // in ParseIndexOptions.
  auto length = ParseNumber<std::uint8_t>(number);
  if (!length) return Fail(error, "bad key length \"" + std::string(text) + "\"");
  builder.KeyLength = *length;
  return true;
}

bool ParseKeyBuilder(std::string_view text, KeyBuilder& builder, std::string& error) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos)
    return Fail(error, "index \"" + std::string(text) + "\" lacks =OFFSET:LENGTH");
  // Must come before the place is stored, since it resets the whole builder. For "10d=4:10:z" it
  // sees "10d", and the rest gives bytes 4 to 13, cut at a zero.
  if (!ParseKeyDescription(text.substr(0, eq), builder, error)) return false;
  std::string_view rest = text.substr(eq + 1);
  bool cut = false;
  // Taken off first, so that one colon is left between offset and length; a further one, as in
  // "4:6:7", makes the length unreadable.
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == ":z") {
    cut = true;
    rest.remove_suffix(2);
  }
  auto colon = rest.find(':');
  if (colon == std::string_view::npos)
    return Fail(error, "index \"" + std::string(text) + "\" lacks :LENGTH");
  auto offset = ParseCount(rest.substr(0, colon));
  auto length = ParseCount(rest.substr(colon + 1));
  if (!offset || !length || *length == 0)
    return Fail(error, "bad key place in \"" + std::string(text) + "\" (OFFSET:LENGTH[:z])");
  builder.Offset = *offset;
  builder.Length = *length;
  builder.CutAtZero = cut;
  return true;
}

bool ParseIndexOptions(const std::vector<std::pair<std::string, std::string>>& options, KeyParser parse,
                       std::vector<KeyBuilder>& builders, std::string& error) {
  for (const auto& [name, value] : options) {
    if (name != "index") continue;
    KeyBuilder builder;
    if (!parse(value, builder, error)) return false;
    if (builder.KeyLength < 1 || builder.KeyLength > MaxKeyLen) {
      error = "key length of \"" + value + "\" outside 1..30";
      return false;
    }
    // The position in the vector gives the index number, the first entry being index 1. Entries
    // already in the vector stay and count towards the limit.
    builders.push_back(builder);
  }
  if (builders.size() > MaxIndexes) {
    error = "at most 100 indexes";
    return false;
  }
  return true;
}

bool KeysFitRecord(const std::vector<KeyBuilder>& builders, std::int32_t recordLength, std::string& error) {
  for (std::size_t i = 0; i < builders.size(); ++i) {
    // In 64 bits, as two large 32-bit values could overflow. The end is exclusive: offset 90 and
    // length 10 just fit a record of 100 bytes.
    std::int64_t end = std::int64_t{builders[i].Offset} + builders[i].Length;
    if (end > recordLength)
      return Fail(error, "index " + std::to_string(i + 1) + " reaches byte " + std::to_string(end) +
                             " of a record of " + std::to_string(recordLength) + " bytes");
  }
  return true;
}

std::vector<KeyDescription> KeyDescriptions(const std::vector<KeyBuilder>& builders) {
  std::vector<KeyDescription> keys(std::max<std::size_t>(builders.size(), MaxIndexes));
  for (std::size_t i = 0; i < builders.size(); ++i) {
    keys[i].KeyLength = builders[i].KeyLength;
    keys[i].AllowDuplicates = builders[i].AllowDuplicates;
  }
  return keys;
}

// Copies the list and replaces the whole table. CompareIndexWithRecords calls this too, so a table
// set before a comparison is gone after it.
void SetRebuildKeys(const std::vector<KeyBuilder>& builders) { gRebuildKeys = builders; }

KeyString BuildKeyFromSpec(void* record, KeyNumber k) {
  KeyString key;
  // An index the table does not describe gets an empty key.
  if (k < 1 || k > gRebuildKeys.size()) return key;
  const KeyBuilder& builder = gRebuildKeys[k - 1];
  const auto* bytes = static_cast<const std::uint8_t*>(record) + builder.Offset;
  std::size_t n = static_cast<std::size_t>(builder.Length);
  if (builder.CutAtZero) {
    // The search stays inside the key's own bytes: "AB", a zero and two more bytes give a key of
    // 2. A zero in the first byte gives an empty key.
    const void* zero = std::memchr(bytes, 0, n);
    if (zero) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
  }
  key.Assign(bytes, n);  // the engine's cut to 30 characters
  return key;
}

}  // namespace tamblin::tool
