// Slot allocation on the free chains (records in the data file, pages in the index file), and
// where a slot lies. Internal: the record operations and the index's page buffer allocate
// through it, the journal's replay gives slots back through it.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"

namespace tamblin {

// Section 0 is the data file, k an index. Each returns EngineOk. TakeSlot hands the slot it
// took out in `slot`.
[[nodiscard]] bool TakeSlot(FileblockRecord& fb, int section, std::int32_t& slot);
[[nodiscard]] bool ReleaseSlot(FileblockRecord& fb, int section, std::int32_t slot);
[[nodiscard]] bool MarkModified(FileblockRecord& fb);
// A hint that record ref will be read soon: a sequential step names the records it is about
// to hand out, so their memory is on its way while the caller works.
void PrefetchRecord(FileblockRecord& fb, RecordRef ref);
// Position of slot n of a section in its file.
std::int32_t SlotPosition(const FileblockRecord& fb, int section, std::int32_t slot);
// True when slot n (for an index: its whole row) ends within the 32-bit positions of the file,
// so that its position can be computed and reached.
[[nodiscard]] bool SlotInReach(const FileblockRecord& fb, int section, std::int64_t slot);
EngineFile& SectionFile(FileblockRecord& fb, int section);

}  // namespace tamblin
