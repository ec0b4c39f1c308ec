// Rebuilding a Fileblock from its data records: the old data file is set aside as a save
// file, a new Fileblock is made, every record in use is copied (renumbered from 1), and the
// indexes are built again from keys derived by the caller. Duplicates in an index that
// forbids them are reported in the message file and removed.
#pragma once

#include <cstdint>
#include <string_view>

#include "fileblock/lifecycle.h"
#include "index/key.h"

namespace tamblin {

using BuildKeyFunction = KeyString (*)(void* record, KeyNumber k);
using AcceptRecordFunction = bool (*)(void* oldRecord, void* newRecord, std::uint16_t oldLength);
using RebuildProgressFunction = void (*)(KeyNumber k, RecordRef ref, std::int32_t count,
                                         void* record, std::uint16_t recordLength);

// Engine-wide settings.
extern RebuildProgressFunction RebuildProgressHook;  // none by default
extern bool AddEmptyKeys;                             // true
// Builds each index from its keys sorted, bottom-up (full leaves, then the levels above),
// instead of inserting the keys in record order: faster, the same entries and duplicate
// reports, other index-file bytes.
extern bool BulkRebuild;                              // false

bool StandardAcceptRecord(void* oldRecord, void* newRecord, std::uint16_t oldLength);

void RebuildFileblock(std::string_view name, std::int32_t recordLength, std::uint16_t indexCount,
                      const KeyDescription keys[], BuildKeyFunction buildKey);
void ReorganizeFileblock(std::string_view name, std::int32_t recordLength, std::uint16_t indexCount,
                         const KeyDescription keys[], std::int32_t oldRecordLength,
                         BuildKeyFunction buildKey, AcceptRecordFunction acceptRecord);

}  // namespace tamblin
