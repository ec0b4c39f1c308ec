// Index descriptions written as KEYLEN[d] (for making a Fileblock) and
// KEYLEN[d]=OFFSET:LENGTH[:z] (for rebuilding one), and the key builder that derives the keys
// of a rebuild from the record bytes they describe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamblin.h"

namespace tamblin::tool {

struct KeyBuilder {
  std::uint8_t KeyLength = 0;
  bool AllowDuplicates = false;
  // The key is the record's bytes [Offset, Offset + Length), counted from the start of the
  // record (its FreeLink included), cut at the first zero byte when CutAtZero.
  std::int32_t Offset = 0;
  std::int32_t Length = 0;
  bool CutAtZero = false;
};

// "5" or "5d"; the key length is taken as a byte. False with a reason in `error`.
bool ParseKeyDescription(std::string_view text, KeyBuilder& builder, std::string& error);
// "5=4:6:z".
bool ParseKeyBuilder(std::string_view text, KeyBuilder& builder, std::string& error);
// The "index" options among a command's options, in index order, each read by `parse`
// (ParseKeyDescription or ParseKeyBuilder): key lengths 1..30, at most 100 indexes. False
// with a reason in `error`.
using KeyParser = bool (*)(std::string_view text, KeyBuilder& builder, std::string& error);
bool ParseIndexOptions(const std::vector<std::pair<std::string, std::string>>& options, KeyParser parse,
                       std::vector<KeyBuilder>& builders, std::string& error);
// Checks that every key lies inside a record of recordLength bytes.
bool KeysFitRecord(const std::vector<KeyBuilder>& builders, std::int32_t recordLength, std::string& error);

// The engine's key descriptions: at least 100 entries, as MakeFileblock and RebuildFileblock read.
std::vector<KeyDescription> KeyDescriptions(const std::vector<KeyBuilder>& builders);

// The key builder reads its descriptions from one tool-wide table, since the engine's
// callback carries no context; set it before the rebuild starts.
void SetRebuildKeys(const std::vector<KeyBuilder>& builders);
KeyString BuildKeyFromSpec(void* record, KeyNumber k);

}  // namespace tamblin::tool
