// What the running batch of a Fileblock (fileblock/batch.h) keeps to be undone, and the
// questions the record operations ask of it.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/fileblock.h"

namespace tamblin {

struct BatchState {
  std::unordered_set<std::int32_t> FreedData;  // data slots freed in the batch
  // The section descriptors and the index file's row count at BeginBatch: undoing the batch
  // puts them back (its writes are only held back in memory, engine/pending_writes.h).
  std::vector<SectionDescriptor> Before;
  std::int32_t RowsBefore = 0;
};

// A data slot freed in this batch: AddRecord does not reuse it.
inline bool FreedInBatch(const FileblockRecord& fb, std::int32_t slot) {
  return fb.Batch && fb.Batch->FreedData.count(slot) != 0;
}
// Gives the Fileblock up from its batch: the batch is undone (its held-back writes and its
// pages forgotten, the headers put back as they were at BeginBatch) and its state released;
// the status is kept. For a failing operation inside a batch and for closing.
void UndoBatch(FileblockRecord& fb);
// Releases the batch state without touching any file (a Fileblock given up).
void DropBatch(FileblockRecord& fb);

}  // namespace tamblin
