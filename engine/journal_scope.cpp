/*
 * Builds the before-image records an operation puts in the journal and decides which are still
 * owed. The mark list answers whether a page or header is already covered, the stored header image
 * fills the header records, and every record leaves through Write, which sends a held header
 * record ahead of the new pieces. The image has to be taken while the header is unchanged, and
 * Commit comes last because it also writes a record still held.
 */
#include "engine/journal_scope.h"

#include <cassert>
#include <cstring>

#include "engine/journal.h"
#include "engine/call_guard.h"
#include "engine/page_cache.h"

namespace tamblin {

using platform::WritePiece;

bool JournalScope::MarkJournaled(int k, std::int32_t page) {
  if (fb_.Batch) return false;  // a batch journals nothing
  // The unsigned cast keeps a negative page number out of the upper half: IndexHeaderMarker (-2)
  // of section 1 becomes 0x00000001FFFFFFFE, where sign extension would overwrite the section with
  // ones.
  const std::int64_t key = (static_cast<std::int64_t>(k) << 32) | static_cast<std::uint32_t>(page);
  for (int i = 0; i < markCount_; ++i)
    if (marks_[i] == key) return false;
  if (markCount_ < MarkRoom) marks_[markCount_++] = key;
  return true;
}

void JournalScope::TakeHeaderImage(int k) {
  EncodeHeaderImage(fb_, k, image_);
  imageTaken_ = true;
  section_ = k;
}

HeaderRecord JournalScope::ImageRecord(std::int32_t slotValue) const {
  HeaderRecord r;
  r.Section = static_cast<std::uint16_t>(section_);
  std::memcpy(r.Image, image_, HeaderImageLength);
  r.SlotValue = slotValue;
  return r;
}

bool JournalScope::Write(std::span<const WritePiece> pieces) {
  if (!held_) return WriteJournal(fb_, pieces);
  // Cleared before the write, so the held record is tried once and never again, even if that write
  // fails.
  held_ = false;
  // Room for the held record, MaxPages page records and the header record after them: 1 + 3 + 1 =
  // 5.
  WritePiece all[MaxPages + 2];
  assert(pieces.size() < std::size(all));
  std::size_t n = 0;
  all[n++] = {heldRecord_, HeaderRecord::EncodedLength};
  for (const WritePiece& p : pieces) all[n++] = p;
  return WriteJournal(fb_, {all, n});
}

bool JournalScope::WriteHeld() { return !held_ || Write({}); }

bool JournalScope::WriteHeaderRecord(std::int32_t slotValue) {
  if (fb_.Batch) return true;
  std::uint8_t record[HeaderRecord::EncodedLength];
  ImageRecord(slotValue).EncodeTo(record);
  const WritePiece piece{record, sizeof record};
  return Write({&piece, 1});
}

bool JournalScope::WriteRelinkRecords(std::int32_t slot, std::int32_t link,
                                      std::int32_t slotValue) {
  if (fb_.Batch) return true;
  std::uint8_t records[2 * HeaderRecord::EncodedLength];
  HeaderRecord::Relink(section_, image_, slot, link).EncodeTo(records);
  ImageRecord(slotValue).EncodeTo(records + HeaderRecord::EncodedLength);
  // Only a deletion holds a record back, and it takes no slot: the pair is this write alone.
  assert(!held_);
  std::int32_t start = 0;
  FileSize(fb_.DialogFile, start);  // the end, where the pair goes
  fb_.JournalUnsynced = true;
  const WritePiece piece{records, sizeof records};
  // An error from FileSize stops the pair from being written, since start might then not be the
  // end to cut back to.
  const bool written = EngineOk && Write({&piece, 1});
  if (!written && start > 0) {
    // A pair cut short would leave the rechaining record without the record that puts the
    // header back after it: the replay would chain a slot in use. Take the pair back off.
    KeepStatus failure(KeepStatus::Cleared);
    SeekFile(fb_.DialogFile, start);
    if (EngineOk) WriteFile(fb_.DialogFile, nullptr, 0);
  }
  return EngineOk;
}

bool JournalScope::JournalHeaderOnce(int k) {
  if (fb_.Batch) return true;
  if (!HasImage(k)) TakeHeaderImage(k);
  if (held_) return WriteHeld();
  // An earlier record already covers the header, so nothing is written and the answer is the
  // engine's current status.
  if (!MarkJournaled(k, IndexHeaderMarker)) return EngineOk;
  firstSlotValue_ = RestoreHeaderOnly;
  return WriteHeaderRecord(RestoreHeaderOnly);
}

void JournalScope::HoldHeaderOnce(int k) {
  if (fb_.Batch) return;
  if (!HasImage(k)) TakeHeaderImage(k);
  if (!MarkJournaled(k, IndexHeaderMarker)) return;
  firstSlotValue_ = RestoreHeaderOnly;
  ImageRecord(RestoreHeaderOnly).EncodeTo(heldRecord_);
  held_ = true;
}

bool JournalScope::JournalPageAllocation(int k, std::int32_t page) {
  if (fb_.Batch) return true;
  if (!HasImage(k)) TakeHeaderImage(k);
  SectionDescriptor& s = fb_.Section(k);
  if (MarkJournaled(k, IndexHeaderMarker)) {
    // FreeHead already names the page after the one taken, which is the link to restore. With a
    // chain 7, 4, 9, taking 7 leaves FreeHead 4, and the first record carries 4. Taking 4 next
    // leaves 9: the relink pair writes 9 back into page 4, then repeats the header with 4, so that
    // its final record still restores the link of page 7.
    firstSlotValue_ = s.TakenFromChain ? s.FreeHead : RestoreHeaderOnly;
    return WriteHeaderRecord(firstSlotValue_);
  }
  if (!s.TakenFromChain) return true;  // appended: restoring SlotCount frees it
  return WriteRelinkRecords(page, s.FreeHead, firstSlotValue_);
}

bool JournalScope::JournalPages(std::initializer_list<IndexPage*> pages, bool headerFollows) {
  assert(pages.size() <= MaxPages);
  if (fb_.Batch) return true;
  std::uint8_t records[MaxPages][MaxPageRecordLength];
  std::uint8_t header[HeaderRecord::EncodedLength];
  WritePiece pieces[MaxPages + 1];
  IndexPage* journaled[MaxPages];
  std::size_t n = 0;
  int k = 0;
  for (IndexPage* page : pages) {
    const BufferedPage which = PageCache().WhichPage(page);
    if (!MarkJournaled(which.Key, which.Number)) continue;
    // One header record serves the whole call, so with headerFollows the pages must belong to one
    // index; k ends as that of the last page journaled.
    k = which.Key;
    PageRecord record{which.Key, which.Number, fb_.Section(which.Key).KeyLength, page};
    pieces[n] = {records[n], static_cast<std::uint32_t>(record.EncodeTo(records[n]))};
    journaled[n++] = page;
  }
  if (n == 0) return true;
  std::size_t count = n;
  if (headerFollows) {
    if (!HasImage(k)) TakeHeaderImage(k);
    if (MarkJournaled(k, IndexHeaderMarker)) {
      firstSlotValue_ = RestoreHeaderOnly;
      ImageRecord(RestoreHeaderOnly).EncodeTo(header);
      pieces[count++] = {header, sizeof header};
    }
  }
  bool written = Write({pieces, count});
  // Marked even when the write failed: some of it may have reached the file.
  for (std::size_t i = 0; i < n; ++i) PageCache().MarkAwaitingJournal(journaled[i]);
  return written;
}

bool JournalScope::Commit() { return fb_.Batch || (WriteHeld() && CommitJournal(fb_)); }

}  // namespace tamblin
