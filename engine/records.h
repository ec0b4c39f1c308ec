// The public record operations: reading, rewriting, adding and deleting the fixed-length records
// of a Fileblock's data file, and counting those in use. The free chains they allocate slots on
// are engine/slots.h.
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
