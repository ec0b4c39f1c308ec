// Steps shared by key insertion and deletion: fetching tree pages, journaling a page before
// its first change, giving a page back, and the closing step of a key change.
// Internal to the key operations.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/batch_state.h"
#include "engine/engine_file.h"
#include "engine/fileblock.h"
#include "engine/journal.h"
#include "engine/status.h"
#include "index/key.h"
#include "index/page_buffer.h"
#include "index/pinned_page.h"
#include "index/tree_pages.h"

namespace tamblin::update {

inline bool Fail(ErrorCode code) {
  SetError(code);
  return false;
}

using tamblin::CutKey;
using tamblin::FetchTreePage;

// In save mode, writes the page's before-image the first time this operation changes it.
inline bool JournalIfNew(FileblockRecord& fb, IndexPage* page) {
  if (!fb.SaveMode || AppendedInBatch(fb, page->Slot->Key, page->Slot->PageNumber) ||
      IsJournaled(fb, page->Slot->Key, page->Slot->PageNumber))
    return true;
  return JournalPage(page);
}

// In save mode, journals the header after NewPage handed out page `number`. When that fails
// the page goes back at once: without a header record in the journal the replay could not
// give it back, and the page would belong neither to the tree nor to the free chain.
inline bool JournalAllocation(FileblockRecord& fb, int k, std::int32_t number) {
  if (!fb.SaveMode || JournalPageAllocation(fb, k)) return true;
  SectionDescriptor& s = fb.Section(k);
  if (s.TakenFromChain) {
    s.FreeHead = number;  // its link on disk still names the rest of the chain
    s.FreeCount += 1;
  } else {
    s.SlotCount -= 1;
  }
  return false;
}

// Puts a page on the index's free chain. Freeing writes the chain link into the page's place
// in the index file at once, so in save mode the journal holding its before-image is made
// durable first.
inline bool ReleasePage(FileblockRecord& fb, IndexPage* page) {
  if (fb.SaveMode) {
    if (!(fb.Batch ? CommitJournalIfUnsynced(fb) : CommitJournal(fb))) return false;
    ClearJournaled();
  }
  auto key = (static_cast<std::int64_t>(page->Slot->Key) << 32) |
             static_cast<std::uint32_t>(page->Slot->PageNumber);
  if (!FreePage(page)) return false;
  if (fb.Batch) fb.Batch->FreedPages.insert(key);
  return true;
}

// The same for a held page: a page leaving the tree is not held, so the pin goes first.
inline bool ReleasePage(FileblockRecord& fb, PinnedPage& page) {
  IndexPage* leaving = page;
  page.Release();
  return ReleasePage(fb, leaving);
}

// The last step of a key change: count the entry, and in save mode commit the journal, write
// the changed pages and the header, and commit the index file. A key count that a damaged
// header put at the end of its range is refused rather than carried past it.
inline bool FinishKeyChange(FileblockRecord& fb, int k, bool changed, std::int32_t delta) {
  SectionDescriptor& s = fb.Section(k);
  if (changed && (delta > 0 ? s.KeyCount > INT32_MAX - delta : s.KeyCount < INT32_MIN - delta))
    return Fail(ConsistencyEndangered);
  if (!fb.SaveMode) {
    if (changed) {
      s.KeyCount += delta;
      s.HeaderChanged = true;
    }
    return true;
  }
  if (!JournalHeaderOnce(fb, k)) return false;
  if (fb.Batch) {
    // The pages and the header reach the index file when the batch commits.
    if (changed) {
      s.KeyCount += delta;
      s.HeaderChanged = true;
    }
    return true;
  }
  if (!CommitJournal(fb)) return false;
  ClearJournaled();
  if (changed) {
    s.KeyCount += delta;
    s.HeaderChanged = true;
  }
  if (!FlushIndexes(&fb, false)) return false;
  FlushFile(fb.IndexFile);
  return EngineOk;
}

// Ends a key operation in save mode: on success the journal is cut back; on failure (or when
// cutting it fails) it is replayed, and a successful replay is reported as `restoredCode`.
// Outside save mode nothing undoes a failure, so the Fileblock is left to be rebuilt.
inline void EndKeyOperation(FileblockRecord& fb, ErrorCode restoredCode) {
  if (!fb.SaveMode) {
    if (!EngineOk) fb.RebuildNeeded = true;
    return;
  }
  FinishSaveModeOperation(fb, restoredCode);
  if (!fb.Batch) ClearJournaled();  // in a batch the marks last until its journal is durable
}

}  // namespace tamblin::update
