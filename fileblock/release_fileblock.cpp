/*
 * Dismantles a record in dependency order, batch and pages first, then files, then memory; the
 * record is freed last because the earlier steps still use it.
 */
#include "fileblock/release_fileblock.h"

#include "engine/batch_state.h"
#include "engine/shared_fileblock.h"
#include "engine/redo_log.h"
#include "index/index_lifecycle.h"
#include "platform/heap.h"

namespace tamblin {

bool ReleaseFileblock(FileblockRecord* record, FileCloser close) {
  DropBatch(*record);
  DropPages(record);
  bool closed = ReleaseRedoLog(*record, close);
  // The close call stands left of &&, so an earlier failure is remembered without skipping the
  // remaining files.
  for (EngineFile* file : {&record->DialogFile, &record->IndexFile, &record->DataFile})
    closed = close(*file) && closed;
  ReleaseSections(*record);
  delete record->LockInfo;
  record->LockInfo = nullptr;
  UnregisterFileblock(record);
  record->Signature[0] = record->Signature[1] = 0;
  platform::HeapPtr<FileblockRecord>(record).reset();
  return closed;
}

}  // namespace tamblin
