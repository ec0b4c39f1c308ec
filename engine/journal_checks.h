// What a save-mode journal must prove before a byte of it is replayed: that its records were
// written for these files, in the state they are found in. A journal that does not belong (the
// dialog file of another Fileblock, an old journal put back beside restored files, a journal
// damaged on disk) is refused as a whole, with RepairFailed, before anything is written.
//
// Each record is held against the Fileblock as opened (its headers before the replay):
//  1. A header record names the data section or one of the indexes.
//  2. Its image has the section's fixed shape: for the data file the record length and the
//     index count, with the bytes the engine writes as zeros (the high bytes of the index count,
//     the modified mark, the bytes after the relink mark) zero; for an index the page length and
//     the duplicates flag. The byte of the relink mark holds the mark or zero.
//  3. Its counts describe a file: FreeCount 0..SlotCount, FreeHead -1 or a slot 1..SlotCount,
//     for an index RootPage 0..SlotCount and KeyCount not negative.
//  4. Its image counts no more slots than the section's header: a file never gives slots back,
//     so a journal that knows of more is later than the files, or of another Fileblock. (Not
//     for a relink record, whose image may count the slots a batch appended.)
//  5. The slot it rechains or relinks and the link it puts back are slots of the file as found:
//     1..SlotCount, and a link -1 or 1..SlotCount (0, a record in use, only in the data file).
//  6. A page record names an index and one of its pages (1..SlotCount), holds no key longer
//     than the index's key length, its children are pages of the index (0..SlotCount), all 0 (a
//     leaf) or none, its references slots of the data file (0..SlotCount), and its items are in
//     the index's order: ascending keys, equal ones (with duplicates only) by reference.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fileblock.h"
#include "engine/journal_records.h"

namespace tamblin {

class JournalCheck {
 public:
  // Takes the headers of fb as they are now, before the replay changes them.
  explicit JournalCheck(FileblockRecord& fb);

  // `bytes` holds the whole header record, tag included.
  [[nodiscard]] bool HeaderRecordBelongs(const std::uint8_t* bytes) const;
  // A page record decoded for index k.
  [[nodiscard]] bool PageRecordBelongs(KeyNumber k, std::int32_t pageNumber, const IndexPage& page) const;

 private:
  struct Found {
    std::int32_t SlotCount = 0;
    std::int32_t SlotLength = 0;
    bool AllowDuplicates = false;
  };
  std::vector<Found> sections_;
  std::uint8_t indexCount_ = 0;
};

}  // namespace tamblin
