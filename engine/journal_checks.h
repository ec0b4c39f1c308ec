// What a save-mode journal must prove before a byte of it is replayed: that its records were
// written for these files, in the state they are found in. A journal that does not belong (the
// dialog file of another Fileblock, an old journal put back beside restored files, a journal
// damaged on disk) is refused as a whole, with RepairFailed, before anything is written.
//
// First the stamp (engine/data_header.h): a dialog file whose reserved byte holds a stamp other
// than the data header's was written beside other files. Then each record is held against the
// Fileblock as opened (its headers before the replay):
//  1. A header record names the data section or one of the indexes.
//  2. Its image has the section's fixed shape: for the data file the record length and the
//     index count, with the bytes the engine writes as zeros (the high bytes of the index count,
//     the modified mark, the bytes after the relink mark) zero; for an index the page length and
//     the duplicates flag. The byte of the relink mark holds the mark or zero.
//  3. Its counts describe a file: FreeCount 0..SlotCount, FreeHead -1 or a slot 1..SlotCount,
//     -1 exactly when FreeCount is 0, for an index RootPage 0..SlotCount and KeyCount not
//     negative.
//  4. Its image counts no more slots than the section's header: a file never gives slots back,
//     so a journal that knows of more is later than the files, or of another Fileblock. (Not
//     for a relink record, whose image may count the slots a batch appended.)
//  5. The slot it rechains or relinks and the link it puts back are slots of the file as found:
//     1..SlotCount, and a link -1 or 1..SlotCount (0, a record in use, only in the data file).
//  6. A page record's bytes agree with themselves: the two copies of the high half of its
//     LeftmostChild are equal and the padding of its keys is zeros, as the engine writes them.
//  7. A page record names an index and one of its pages (1..SlotCount), holds no key longer
//     than the index's key length, its children are pages of the index (0..SlotCount), all 0 (a
//     leaf) or none, its references slots of the data file (0..SlotCount), and its items are in
//     the index's order: ascending keys, equal ones (with duplicates only) by reference.
//  8. Across the records: every image of a section is a before-image, so the slots the page
//     records name (their pages and children, their references into the data file) and the
//     slots the relink records name are within the slot count of the section's first image
//     in the journal; and the copies the journal holds of that first image (a header record
//     repeated after a relink) are equal to it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/fileblock.h"
#include "engine/journal_records.h"
#include "engine/page_cache.h"

namespace tamblin {

class JournalCheck {
 public:
  // Takes the headers of fb as they are now, before the replay changes them.
  explicit JournalCheck(FileblockRecord& fb);

  // `bytes` holds the whole header record, tag included.
  [[nodiscard]] bool HeaderRecordBelongs(const std::uint8_t* bytes);
  // A page record of index k, by what it names (PageCacheMethods::NamePageRecord, which
  // checks rule 6 as it reads the record).
  [[nodiscard]] bool PageRecordBelongs(KeyNumber k, const PageRecordNames& page);
  // Rule 8, once every record has been seen.
  [[nodiscard]] bool RecordsAgree() const;

 private:
  struct Found {
    std::int32_t SlotCount = 0;
    std::int32_t SlotLength = 0;
    bool AllowDuplicates = false;
    std::int32_t HighestNamed = 0;           // the highest slot the records name
    bool Imaged = false;                     // a header record (not a relink) was seen
    std::uint8_t Image[HeaderImageLength] = {};  // the first one's image and slot value
    std::int32_t SlotValue = 0;
    bool CopiesAgree = true;
  };
  static void Name(Found& section, std::int32_t slot) {
    if (slot > section.HighestNamed) section.HighestNamed = slot;
  }
  std::vector<Found> sections_;
  std::uint8_t indexCount_ = 0;
};

}  // namespace tamblin
