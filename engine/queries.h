// What an open Fileblock is: its record length, its indexes with their key lengths and
// duplicates flags, and whether it runs in save mode, read-only or inside a batch. Each is a
// guarded call like the others (10445 for a handle that is not an open Fileblock, 10164 for a
// key number that names no index) and answers 0 or false when the guard refuses it.
#pragma once

#include <cstdint>

#include "engine/types.h"

namespace tamblin {

// The length of every record of the data file, the 4-byte FreeLink included.
std::int32_t FileblockRecordLength(Fileblock fb);
std::uint16_t FileblockIndexCount(Fileblock fb);
bool FileblockReadOnly(Fileblock fb);
bool FileblockSaveMode(Fileblock fb);
// A batch (fileblock/batch.h) is open: between BeginBatch and the CommitBatch or AbortBatch, or
// the failure that undid it.
bool FileblockInBatch(Fileblock fb);

// Index k (1..FileblockIndexCount): the longest key it takes, and whether equal keys may
// stand for several records.
std::uint8_t IndexKeyLength(Fileblock fb, KeyNumber k);
bool IndexAllowsDuplicates(Fileblock fb, KeyNumber k);

}  // namespace tamblin
