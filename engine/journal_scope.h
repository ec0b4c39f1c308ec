// What one changing operation puts in the save-mode journal.
//
// Every changing operation (a key operation, AddRecord, DeleteRecord) makes one scope and
// journals through it. The scope owns what the operation journaled: the before-image of the
// header it changes, the marks of the pages and headers already in the journal (each goes in
// once, before its first change), and a header record held back to go out with the next
// record. Inside a batch the scope journals nothing and every call succeeds at once: a batch
// holds its writes back from the files until its redo log is durable (engine/redo_log.h).
//
// Records that follow one another with nothing in between go out in one write: a key
// insertion's page record and the header record after it, a deletion's header record and
// its first page record, the two or three pages a rebalancing changes together. The bytes
// are those of a write per record, in the same order. A write cut short leaves whole records
// and a torn one at the end, as a failure between writes of one record each would, and each
// of those records is harmless on its own (none of these writes holds a relink record, whose
// pair is taken back off when cut short: WriteRelinkRecords).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "engine/data_header.h"
#include "engine/fileblock.h"
#include "engine/journal_records.h"
#include "platform/file_services.h"

namespace tamblin {

// Stands for a section's header among the marks of what was journaled.
constexpr std::int32_t IndexHeaderMarker = -2;

class JournalScope {
 public:
  explicit JournalScope(FileblockRecord& fb) : fb_(fb) {}
  JournalScope(const JournalScope&) = delete;
  JournalScope& operator=(const JournalScope&) = delete;

  FileblockRecord& File() const { return fb_; }

  // Marks page (IndexHeaderMarker: the header) of section k as journaled by this operation.
  // True when the mark is new: the caller journals it now (never inside a batch).
  [[nodiscard]] bool MarkJournaled(int k, std::int32_t page);

  // Takes the before-image of section k's header, before the operation changes it; the
  // header records below carry it.
  void TakeHeaderImage(int k);

  // ---- records of any section (the image's) ----
  // The header record: the image and a slot value.
  [[nodiscard]] bool WriteHeaderRecord(std::int32_t slotValue);
  // Two header records in one write: the first writes `link` back into `slot` (a link of 0
  // restores a record's FreeLink), the second puts the header back to the image with
  // `slotValue`. The first carries the relink mark, so that a power cut that leaves only it (a
  // write torn between the two) cannot leave the header naming `slot` as the head of the free
  // chain; a write cut short is taken back off.
  [[nodiscard]] bool WriteRelinkRecords(std::int32_t slot, std::int32_t link, std::int32_t slotValue);

  // ---- key operations on index k ----
  // Writes the header record (slot value RestoreHeaderOnly) unless the header is journaled.
  [[nodiscard]] bool JournalHeaderOnce(int k);
  // The same, but the record waits to go out in one write with the next record (a deletion
  // journals the header first and its first page only after the descent).
  void HoldHeaderOnce(int k);
  // After NewPage handed out `page`: writes the header record when the header is not yet
  // journaled (slot value from TakenFromChain), or the chain link of a later reused page, so
  // that the replay puts every reused page back on the chain.
  [[nodiscard]] bool JournalPageAllocation(int k, std::int32_t page);
  // Writes the before-images of the pages not journaled yet (at most three, in the order
  // given) in one write, and marks them in the page
  // buffer until the journal is durable. `headerFollows`: the operation journals nothing after
  // these pages, so the header record goes in the same write when the header is not yet
  // journaled.
  [[nodiscard]] bool JournalPages(std::initializer_list<IndexPage*> pages, bool headerFollows = false);

  // Makes the journal durable (CommitJournal), a held record written first.
  [[nodiscard]] bool Commit();

 private:
  static constexpr int MaxPages = 3;
  // An operation journals at most three pages per level and the root, and its header.
  static constexpr int MarkRoom = 64;

  [[nodiscard]] bool HasImage(int k) const { return imageTaken_ && section_ == k; }
  HeaderRecord ImageRecord(std::int32_t slotValue) const;
  // Writes the pieces, a held record before them.
  [[nodiscard]] bool Write(std::span<const platform::WritePiece> pieces);
  [[nodiscard]] bool WriteHeld();

  FileblockRecord& fb_;
  // The header image.
  bool imageTaken_ = false;
  int section_ = 0;
  std::uint8_t image_[HeaderImageLength] = {};
  std::int32_t firstSlotValue_ = RestoreHeaderOnly;  // of the first header record
  // What this operation journaled: (section << 32) | page. Should it ever
  // overflow, a page is journaled again, which the replay takes as it took the first. Only the
  // first markCount_ are ever read, so the array is not cleared: every record and key call
  // makes a scope, in save mode or not.
  std::int64_t marks_[MarkRoom];
  int markCount_ = 0;
  // A header record waiting for the next write (written before held_ is set).
  bool held_ = false;
  std::uint8_t heldRecord_[HeaderRecord::EncodedLength];
};

}  // namespace tamblin
