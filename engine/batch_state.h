// What the running batch of a Fileblock (fileblock/batch.h) has journaled and freed, and the
// questions the record and key operations ask of it.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/fileblock.h"

namespace tamblin {

// A slot of a section as one key: (section << 32) | slot.
inline std::int64_t SectionPageKey(int section, std::int32_t slot) {
  return (static_cast<std::int64_t>(section) << 32) | static_cast<std::uint32_t>(slot);
}

struct BatchState {
  // The batch's marks of what it journaled (a header is IndexHeaderMarker): every operation's
  // journal scope marks here while the batch is open.
  std::unordered_set<std::int64_t> Journaled;
  std::unordered_set<std::int32_t> FreedData;  // data slots freed in the batch
  std::unordered_set<std::int64_t> FreedPages; // pages of the indexes freed in the batch
  std::vector<std::int32_t> SlotsBefore;       // SlotCount of every section at BeginBatch
};

// A slot appended to section k in this batch: it held nothing before, so neither its image
// nor its link needs restoring (the restored SlotCount drops it).
inline bool AppendedInBatch(const FileblockRecord& fb, int k, std::int32_t slot) {
  return fb.Batch && slot > fb.Batch->SlotsBefore[static_cast<std::size_t>(k)];
}
// Only a page that was free before the batch needs its chain link restored: one in use before
// it comes back from its page image, one appended in it goes with the SlotCount.
inline bool PageLinkNeedsRestoring(const FileblockRecord& fb, int k, std::int32_t page) {
  return !AppendedInBatch(fb, k, page) && fb.Batch->FreedPages.count(SectionPageKey(k, page)) == 0;
}

// A data slot freed in this batch: AddRecord does not reuse it.
inline bool FreedInBatch(const FileblockRecord& fb, std::int32_t slot) {
  return fb.Batch && fb.Batch->FreedData.count(slot) != 0;
}
// Gives the Fileblock up from its batch: the batch is undone (the journal replayed) and its
// state released; the status is kept. For a failing operation inside a batch and for closing.
bool UndoBatch(FileblockRecord& fb);
// Releases the batch state without touching any file (a Fileblock given up).
void DropBatch(FileblockRecord& fb);

}  // namespace tamblin
