// Atomic batches in save mode, under the redo log (engine/redo_log.h).
//
// While a batch is open its operations journal nothing and change nothing in the files: every
// write of the data and index files is held back in memory, where reads find it, and the page
// buffer keeps the changed pages (one it must give up meanwhile is written into the held-back
// writes). The commit writes the changed pages and headers there too, then puts everything
// the batch wrote into one block of the redo log, made durable with one sync, and answers.
// The files receive the batch at the next checkpoint.
#include "fileblock/batch.h"

#include "engine/batch_state.h"
#include "engine/call_guard.h"
#include "engine/data_header.h"
#include "engine/redo_log.h"
#include "index/index_lifecycle.h"  // FlushIndexes

namespace tamblin {

namespace {

bool DataHeaderChanged(const FileblockRecord& fb, const SectionDescriptor& before) {
  const SectionDescriptor& now = *fb.Sections[0];
  return now.FreeHead != before.FreeHead || now.FreeCount != before.FreeCount ||
         now.SlotCount != before.SlotCount;
}

// The batch's changed pages and headers into the held-back writes, then the log's block.
bool CommitChanges(FileblockRecord& fb, const BatchState& batch, bool& cut) {
  cut = true;
  if (DataHeaderChanged(fb, batch.Before[0])) WriteDataHeader(fb);
  if (fb.IndexCount > 0 && !FlushIndexes(&fb, false)) return false;
  return CommitLoggedBatch(fb, cut);
}

}  // namespace

void BeginBatch(Fileblock fb) {
  EnterCall(fb, ReqWrites | ReqChanges, 0);
  if (EngineOk) {
    if (fb->LockInfo) SetError(SharedSaveMode);  // each program would journal on its own
    else if (!fb->SaveMode) SetError(BatchNeedsSaveMode);
    else if (fb->Batch) SetError(BatchAlreadyOpen);
    else if (StartLoggedBatch(*fb)) {
      fb->Batch = new BatchState;
      for (int k = 0; k <= fb->IndexCount; ++k) fb->Batch->Before.push_back(fb->Section(k));
      fb->Batch->RowsBefore = fb->RowCount;
    }
  }
  LeaveCall(fb);
}

void CommitBatch(Fileblock fb) {
  EnterCall(fb, ReqWrites | ReqChanges, 0);
  if (EngineOk) {
    FileblockRecord& f = *fb;
    if (!f.Batch) {
      SetError(NoBatchOpen);
    } else {
      ClearStatus();
      bool cut = true;
      if (CommitChanges(f, *f.Batch, cut)) {
        DropBatch(f);  // its writes are the committed ones now
        CheckpointIfDue(f);
      } else {
        UndoBatch(f);
        if (cut) {
          SetError(BatchRestored);
        } else {
          // Part of the batch's block may be on the disk: whether the next open finds it
          // committed is not known, so no change may build on either state until then.
          f.RepairOwed = true;
          SetError(RepairFailed);
        }
      }
    }
  }
  LeaveCall(fb);
}

void AbortBatch(Fileblock fb) {
  EnterCall(fb, ReqWrites | ReqChanges, 0);
  if (EngineOk) {
    if (!fb->Batch) SetError(NoBatchOpen);
    else UndoBatch(*fb);
  }
  LeaveCall(fb);
}

}  // namespace tamblin
