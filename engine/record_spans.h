// The record operations on buffers that know their length: each checks the buffer against the
// Fileblock's record length (FileblockRecordLength, the 4-byte FreeLink included) and refuses
// one of another length with 10510 before anything is read or written, where the plain forms
// (engine/records.h) take RecordLength bytes from wherever the pointer points.
#pragma once

#include <cstddef>
#include <span>

#include "engine/types.h"

namespace tamblin {

void GetRecord(Fileblock fb, RecordRef ref, std::span<std::byte> buffer, bool noLockCheck = false);
void PutRecord(Fileblock fb, RecordRef ref, std::span<const std::byte> buffer, bool noLockCheck = false);
void AddRecord(Fileblock fb, RecordRef& ref, std::span<const std::byte> buffer);

}  // namespace tamblin
