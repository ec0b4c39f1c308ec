/*
 * Ends a batch by releasing its state, either alone or after restoring the section descriptors and
 * row count saved when it began.
 */
#include "engine/batch_state.h"

#include "engine/page_cache.h"
#include "engine/redo_log.h"

namespace tamblin {

void DropBatch(FileblockRecord& fb) {
  if (fb.Batch) DropLoggedBatch(fb);
  delete fb.Batch;
  fb.Batch = nullptr;
}

void UndoBatch(FileblockRecord& fb) {
  BatchState* batch = fb.Batch;
  if (!batch) return;
  PageCache().ForgetPages(&fb);
  // The loop includes IndexCount, so Before must hold IndexCount + 1 entries.
  for (int k = 0; k <= fb.IndexCount; ++k) {
    SectionDescriptor& s = fb.Section(k);
    const bool sequential = s.SequentialAllowed;  // a setting of the caller's, not of the files
    s = batch->Before[static_cast<std::size_t>(k)];
    s.SequentialAllowed = sequential;
    s.PositionValid = false;
  }
  fb.RowCount = batch->RowsBefore;
  // Comes last because it frees the saved copies read above.
  DropBatch(fb);
}

}  // namespace tamblin
