// Steps shared by key insertion and deletion: fetching tree pages, journaling a page before
// its first change, giving a page back, and the closing step of a key change.
// Internal to the key operations.
#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>

#include "engine/batch_state.h"
#include "engine/engine_file.h"
#include "engine/fileblock.h"
#include "engine/journal.h"
#include "engine/journal_scope.h"
#include "engine/redo_log.h"
#include "engine/call_guard.h"
#include "index/key.h"
#include "index/page_buffer.h"
#include "index/pinned_page.h"
#include "index/tree_pages.h"

namespace tamblin::update {

// What an insertion and a deletion hold: the Fileblock, the index and its section, the entry
// changed and the operation's journal scope.
class KeyChange {
 public:
  KeyChange(FileblockRecord& fb, int k, RecordRef ref, const KeyString& key)
      : fb_(fb), k_(k), s_(fb.Section(k)), ref_(ref), key_(key), journal_(fb) {}

 protected:

  FileblockRecord& fb_;
  int k_;
  SectionDescriptor& s_;
  RecordRef ref_;
  KeyString key_;
  JournalScope journal_;
};

inline bool Fail(ErrorCode code) {
  SetError(code);
  return false;
}

using tamblin::CutKey;
using tamblin::FetchTreePage;

// In save mode, writes the before-images of the pages this operation changes next, each the
// first time it changes it, in one write. `lastChange`: nothing is journaled after them, so
// the header record goes in the same write (see JournalScope::JournalPages).
[[nodiscard]] inline bool JournalIfNew(JournalScope& journal, std::initializer_list<IndexPage*> pages,
                         bool lastChange = false) {
  return !journal.File().SaveMode || journal.JournalPages(pages, lastChange);
}

// In save mode, journals the header after NewPage handed out page `number`. When that fails
// the page goes back at once: without a header record in the journal the replay could not
// give it back, and the page would belong neither to the tree nor to the free chain.
[[nodiscard]] inline bool JournalAllocation(JournalScope& journal, int k, std::int32_t number) {
  FileblockRecord& fb = journal.File();
  if (!fb.SaveMode || journal.JournalPageAllocation(k, number)) return true;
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
// in the index file at once, so in save mode (outside a batch) the journal holding its
// before-image is made durable first (the operation journaled the page, and with it any
// header record it held back, before changing it).
[[nodiscard]] inline bool ReleasePage(FileblockRecord& fb, IndexPage* page) {
  // Inside a batch the link is held back with every other write (engine/redo_log.h).
  if (fb.SaveMode && !fb.Batch && !CommitJournal(fb)) return false;
  return FreePage(page);
}

// The same for a held page: a page leaving the tree is not held, so the pin goes first.
[[nodiscard]] inline bool ReleasePage(FileblockRecord& fb, PinnedPage& page) {
  IndexPage* leaving = page;
  page.Release();
  return ReleasePage(fb, leaving);
}

// The last step of a key change: count the entry, and in save mode commit the journal, write
// the changed pages and the header, and commit the index file. A key count that a damaged
// header put at the end of its range is refused rather than carried past it.
[[nodiscard]] inline bool FinishKeyChange(JournalScope& journal, int k, bool changed, std::int32_t delta) {
  FileblockRecord& fb = journal.File();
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
  if (!journal.JournalHeaderOnce(k)) return false;
  if (fb.Batch) {
    // The pages and the header reach the index file when the batch commits.
    if (changed) {
      s.KeyCount += delta;
      s.HeaderChanged = true;
    }
    return true;
  }
  if (!journal.Commit()) return false;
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
  // No page keeps a mark afterwards: the commits cleared them, or the replay that undid a
  // failure forgot the pages.
  FinishSaveModeOperation(fb, restoredCode);
}

}  // namespace tamblin::update
