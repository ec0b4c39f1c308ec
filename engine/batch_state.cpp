#include "engine/batch_state.h"

#include "engine/journal.h"

namespace tamblin {

void DropBatch(FileblockRecord& fb) {
  delete fb.Batch;
  fb.Batch = nullptr;
}

bool UndoBatch(FileblockRecord& fb) {
  DropBatch(fb);
  return RepairFileblock(fb);  // which forgets fb's pages, and their marks with them
}

}  // namespace tamblin
