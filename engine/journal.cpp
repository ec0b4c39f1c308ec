// The save-mode journal: appending records, making them durable, ending the journal.
//
// Every header and page is journaled once per operation, before its first change, and the
// journal is durable before any changed page reaches the index file. Replaying the records in
// file order therefore puts the Fileblock back as it was before the operation.
//
// One insertion can take several pages from an index's free chain (splits on several levels).
// The first header record names the first page to put back; for every later page taken from
// the chain two more header records follow: one that puts that page's old link back, then the
// first record again, so that the replay ends with the header as it was.
//
// Any part of the journal that is not yet durable may be lost at a power cut, torn or with
// holes, so every record must be harmless on its own: a record that rechains a slot but whose
// header record after it is lost must not leave the header changed. The records that only
// put a link back are therefore marked (RelinkOnlyMark) and touch no header; so is a slot
// value of 0, which no free chain holds and which only DeleteRecord writes, to restore the
// FreeLink of a record in use. An unmarked record rechains its slot and puts its header back,
// so a journal without marks replays too.
//
// The replay (engine/journal_replay.cpp) runs from the last record back to the first. Within
// one operation every header and page is journaled once, so the order does not matter there;
// journals of the batches of earlier versions could take a slot from a chain and give it back
// in later operations, and only the earliest record of each header and link holds the state
// before such a batch: replayed last, it is the one that stays. Batches now journal nothing
// here (engine/redo_log.h).
#include "engine/journal.h"

#include "engine/batch_state.h"
#include "engine/call_guard.h"
#include "engine/page_cache.h"

namespace tamblin {

bool WriteJournal(FileblockRecord& fb, std::span<const platform::WritePiece> pieces) {
  fb.JournalUnsynced = true;
  if (pieces.size() == 1)
    WriteFile(fb.DialogFile, pieces[0].Data, static_cast<std::uint16_t>(pieces[0].Length));
  else
    WriteGathered(fb.DialogFile, pieces);
  return EngineOk;
}

bool JournalPage(IndexPage* page) {
  const BufferedPage which = PageCache().WhichPage(page);
  FileblockRecord& fb = *which.Owner;
  std::uint8_t record[MaxPageRecordLength];
  PageRecord r{which.Key, which.Number, fb.Section(which.Key).KeyLength, page};
  const platform::WritePiece piece{record, static_cast<std::uint32_t>(r.EncodeTo(record))};
  bool written = WriteJournal(fb, {&piece, 1});
  PageCache().MarkAwaitingJournal(page);
  return written;
}

bool CommitJournal(FileblockRecord& fb) {
  bool inPlace = true;
  FlushFile(fb.DialogFile, inPlace, false);
  if (EngineOk && !inPlace) {
    std::int32_t end = 0;
    FileSize(fb.DialogFile, end);  // the flush reopened the file: back to its end
  }
  if (EngineOk) {
    fb.JournalUnsynced = false;
    PageCache().JournalDurable(&fb);  // every before-image of fb's pages is durable now
  }
  return EngineOk;
}

bool EndJournal(FileblockRecord& fb, bool& cut) {
  cut = false;
  SeekFile(fb.DialogFile, 1);
  if (EngineOk) WriteFile(fb.DialogFile, nullptr, 0);  // cuts the file here
  if (!EngineOk) return false;
  cut = true;
  return CommitJournal(fb);
}

bool EndJournal(FileblockRecord& fb) {
  bool cut = false;
  return EndJournal(fb, cut);
}

void FinishSaveModeOperation(FileblockRecord& fb, ErrorCode restoredCode) {
  if (fb.Batch) {
    // A batch journals nothing: a failure undoes the whole batch, in memory.
    if (EngineError == 0) return;
    const ErrorCode failure = CurrentError();
    UndoBatch(fb);
    SetError(failure == TooManyRecords ? failure : restoredCode);
    return;
  }
  if (EngineError == 0) {
    KeepStatus outcome;  // a refusal without a code keeps its status
    bool cut = false;
    if (EndJournal(fb, cut)) return;
    outcome.Drop();
    // The journal is cut but the cut may not be durable (the system lost written data): the
    // operation has reached its files and nothing is left to undo it with. Its failure is
    // reported as it is, not as undone.
    if (cut) return;
  }
  // Either the operation failed or its journal could not be ended: a journal left behind
  // would undo the operation at the next open, so undo it now and say so. A refusal at the
  // file size limit is reported as that limit: the undo only took back what led up to it.
  const ErrorCode failure = CurrentError();
  if (RepairFileblock(fb)) SetError(failure == TooManyRecords ? failure : restoredCode);
}

}  // namespace tamblin
