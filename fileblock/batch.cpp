// Atomic batches in save mode.
//
// While a batch is open the operations journal each header and page once for the whole
// batch, and they leave their results in memory: the page buffer keeps the
// changed pages, the descriptors the changed headers, and the journal is neither made durable
// nor ended after each of them. Record writes still go to the data file at once: a record
// appended beyond the slots in use before the batch needs no undoing, and before a write into
// a slot that was in use or free before the batch (a reused slot, a freed record's link) the
// journal is made durable first. The commit then has one sync barrier per phase: the journal,
// the data and index files (synced at the same time), the end of the journal.
#include "fileblock/batch.h"

#include "engine/batch_state.h"
#include "engine/data_header.h"
#include "engine/engine_file.h"
#include "engine/journal.h"
#include "engine/call_guard.h"
#include "index/index_lifecycle.h"  // FlushIndexes

namespace tamblin {

namespace {

// Whether the batch journaled the header of section k (so changed it).
bool Touched(const BatchState& batch, int k) {
  return batch.Journaled.count(SectionPageKey(k, IndexHeaderMarker)) != 0;
}

// Writes what the batch changed and ends its journal; false on the first failure. `cut`: the
// journal was cut, and only making the cut durable failed. The journal is durable before the
// files change, and is cut only once both files are durable; between the data and index files
// nothing is ordered (the journal undoes either), so their syncs run at the same time.
bool CommitChanges(FileblockRecord& fb, const BatchState& batch, bool& cut) {
  if (!CommitJournalIfUnsynced(fb)) return false;  // every before-image is durable now
  const bool data = Touched(batch, 0);
  bool keys = false;
  for (int k = 1; k <= fb.IndexCount; ++k) keys = keys || Touched(batch, k);
  if (data) WriteDataHeader(fb);
  if (!EngineOk) return false;
  if (keys && !FlushIndexes(&fb, false)) return false;
  if (data && keys) FlushFilesTogether(fb.DataFile, fb.IndexFile);
  else if (data) FlushFile(fb.DataFile);
  else if (keys) FlushFile(fb.IndexFile);
  if (!EngineOk) return false;
  return EndJournal(fb, cut);
}

}  // namespace

void BeginBatch(Fileblock fb) {
  EnterCall(fb, ReqWrites | ReqChanges, 0);
  if (EngineOk) {
    if (fb->LockInfo) SetError(SharedSaveMode);  // each program would journal on its own
    else if (!fb->SaveMode) SetError(BatchNeedsSaveMode);
    else if (fb->Batch) SetError(BatchAlreadyOpen);
    else {
      fb->Batch = new BatchState;
      for (int k = 0; k <= fb->IndexCount; ++k) fb->Batch->SlotsBefore.push_back(fb->Section(k).SlotCount);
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
      BatchState* batch = f.Batch;
      f.Batch = nullptr;  // the writes below are the commit's own, not the batch's
      bool cut = false;
      bool committed = CommitChanges(f, *batch, cut);
      delete batch;
      // A journal that could not be ended would undo the batch at the next open: undo it now.
      // One cut whose end the system lost leaves nothing to undo with (see EndJournal).
      if (!committed && !cut && RepairFileblock(f)) SetError(BatchRestored);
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
