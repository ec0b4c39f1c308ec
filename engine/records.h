// The public record operations: reading, rewriting, adding and deleting the fixed-length records
// of a Fileblock's data file, and counting those in use. The free chains they allocate slots on
// are engine/slots.h. A record's first 4 bytes are its FreeLink, 0 while it is in use:
// AddRecord and PutRecord refuse a buffer whose FreeLink is not 0 (FreeLinkNotZero).
#pragma once

#include <cstdint>

#include "engine/types.h"

namespace tamblin {

void GetRecord(Fileblock fb, RecordRef ref, void* buffer, bool noLockCheck = false);
void PutRecord(Fileblock fb, RecordRef ref, const void* buffer, bool noLockCheck = false);
void AddRecord(Fileblock fb, RecordRef& ref, const void* buffer);
void DeleteRecord(Fileblock fb, RecordRef ref);
std::int32_t UsedRecords(Fileblock fb);

}  // namespace tamblin
