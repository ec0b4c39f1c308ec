// Slot allocation on the free chains (records in the data file, pages in the index file)
// and the public record operations.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"

namespace tamblin {

// Internal; section 0 is the data file, k an index. Each returns EngineOk. TakeSlot hands
// the slot it took out in `slot`.
bool TakeSlot(FileblockRecord& fb, int section, std::int32_t& slot);
bool ReleaseSlot(FileblockRecord& fb, int section, std::int32_t slot);
bool MarkModified(FileblockRecord& fb);
// The record the last successful AddRecord handed out. The engine does not read it; a test
// workload that drops AddRecord's ref does, under the name it has always used.
std::int32_t LastTakenSlot();
// A hint that record ref will be read soon: a sequential step names the records it is about
// to hand out, so their memory is on its way while the caller works.
void PrefetchRecord(FileblockRecord& fb, RecordRef ref);
// Position of slot n of a section in its file.
std::int32_t SlotPosition(const FileblockRecord& fb, int section, std::int32_t slot);
// True when slot n (for an index: its whole row) ends within the 32-bit positions of the file,
// so that its position can be computed and reached.
bool SlotInReach(const FileblockRecord& fb, int section, std::int64_t slot);
EngineFile& SectionFile(FileblockRecord& fb, int section);

// Public.
void GetRecord(Fileblock fb, RecordRef ref, void* buffer, bool noLockCheck = false);
void PutRecord(Fileblock fb, RecordRef ref, const void* buffer, bool noLockCheck = false);
void AddRecord(Fileblock fb, RecordRef& ref, const void* buffer);
void DeleteRecord(Fileblock fb, RecordRef ref);
std::int32_t UsedRecords(Fileblock fb);

}  // namespace tamblin
