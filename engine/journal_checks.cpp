/*
 * Holds journal records against the slot counts and slot lengths copied from the open Fileblock,
 * answering false for one that does not fit. Records must come in journal order, since the first
 * full header image of a section becomes the measure for later ones. The record tests also raise
 * HighestNamed, which RecordsAgree compares with that first image, so it means something only
 * after the last record.
 */
#include "engine/journal_checks.h"

#include "engine/byte_order.h"
#include "engine/data_header.h"

namespace tamblin {

namespace {

bool IsSlotOf(std::int32_t slot, std::int32_t slots) { return slot >= 1 && slot <= slots; }

bool AllZero(const std::uint8_t* from, const std::uint8_t* to) {
  for (; from < to; ++from)
    if (*from != 0) return false;
  return true;
}

}  // namespace

// The position in sections_ is the section number, 0 being the data file. The values are copies,
// so the limits stay those of the files as found.
JournalCheck::JournalCheck(FileblockRecord& fb) : indexCount_(fb.IndexCount) {
  for (int k = 0; k <= fb.IndexCount; ++k) {
    const SectionDescriptor& s = fb.Section(k);
    sections_.push_back({s.SlotCount, s.SlotLength, s.AllowDuplicates});
  }
}

bool JournalCheck::HeaderRecordBelongs(const std::uint8_t* bytes) {
  HeaderRecord record;
  record.DecodeFrom(bytes);
  const int section = record.Section;
  // Section is unsigned, so the upper bound is enough; it must be tested before sections_ is
  // indexed.
  if (section > indexCount_) return false;  // rule 1
  const Found& found = sections_[static_cast<std::size_t>(section)];
  const std::uint8_t* image = record.Image;
  const std::uint8_t mark = image[RelinkMarkOffset];
  if (mark != 0 && mark != RelinkOnlyMark) return false;  // rule 2
  SectionDescriptor s;
  if (section == 0) {
    if (DecodeDataHeader(image, s) != indexCount_ ||
        !AllZero(image + DataHeader::IndexCountAt + 1, image + DataHeader::EncodedLength) ||
        !AllZero(image + RelinkMarkOffset + 1, image + HeaderImageLength))
      return false;
  } else {
    if (!PageCache().DecodeHeader(image, s) || s.AllowDuplicates != found.AllowDuplicates)
      return false;
    if (s.KeyCount < 0 || s.RootPage < 0 || s.RootPage > s.SlotCount) return false;  // rule 3
  }
  if (s.SlotLength != found.SlotLength) return false;  // rule 2
  const std::int32_t slotValue = record.SlotValue;
  auto isLink = [&](std::int32_t link) {
    return link == -1 || IsSlotOf(link, found.SlotCount) || (link == 0 && section == 0);
  };
  Found& named = sections_[static_cast<std::size_t>(section)];
  // Leaves before the count tests and before the image is kept: the first four bytes hold the slot
  // to relink here, not the header's FreeHead.
  if (record.RelinkOnly()) {
    Name(named, record.NamedSlot());
    return IsSlotOf(record.NamedSlot(), found.SlotCount) && isLink(slotValue);  // rule 5
  }
  if (!named.Imaged) {
    named.Imaged = true;
    std::memcpy(named.Image, image, HeaderImageLength);
    named.SlotValue = slotValue;
  } else if (std::memcmp(named.Image, image, HeaderImageLength) != 0 || named.SlotValue != slotValue) {
    named.CopiesAgree = false;  // rule 8
  }
  // With SlotCount 5, FreeHead 7 is refused, and so is FreeHead -1 beside FreeCount 2.
  if (s.SlotCount < 0 || s.FreeCount < 0 || s.FreeCount > s.SlotCount ||
      (s.FreeHead != -1 && !IsSlotOf(s.FreeHead, s.SlotCount)) || (s.FreeHead == -1) != (s.FreeCount == 0))
    return false;  // rule 3
  if (s.SlotCount > found.SlotCount) return false;  // rule 4
  if (slotValue == RestoreHeaderOnly) return true;
  return IsSlotOf(s.FreeHead, found.SlotCount) && slotValue != 0 && isLink(slotValue);  // rule 5
}

bool JournalCheck::PageRecordBelongs(KeyNumber k, const PageRecordNames& page) {
  if (k < 1 || k > indexCount_) return false;
  Found& index = sections_[k];
  Name(index, page.PageNumber);
  Name(index, page.LeftmostChild);
  const std::int32_t records = sections_[0].SlotCount;
  if (!IsSlotOf(page.PageNumber, index.SlotCount)) return false;
  const bool leaf = page.LeftmostChild == 0;
  if (page.LeftmostChild < 0 || page.LeftmostChild > index.SlotCount) return false;
  // Without items there are no references or item children to hold against the files.
  if (page.ItemCount == 0) return true;
  if (page.LowestRef < 0 || page.HighestRef > records) return false;
  Name(sections_[0], page.HighestRef);
  Name(index, page.HighestChild);
  // The lowest and highest child stand for all between them: a leaf with an item child 4 fails, as
  // does an inner page whose lowest child is 0.
  if (leaf ? page.LowestChild != 0 || page.HighestChild != 0
           : !IsSlotOf(page.LowestChild, index.SlotCount) || !IsSlotOf(page.HighestChild, index.SlotCount))
    return false;
  return page.InOrder;
}

bool JournalCheck::RecordsAgree() const {
  for (const Found& s : sections_) {
    if (!s.Imaged) continue;
    SectionDescriptor first;
    if (&s == &sections_[0]) DecodeDataHeader(s.Image, first);
    else PageCache().DecodeHeader(s.Image, first);
    // If the first image counts 10 slots, a record naming slot 12 cannot be a before-image of that
    // state. Sections without a full image were skipped above, having nothing to compare with.
    if (!s.CopiesAgree || s.HighestNamed > first.SlotCount) return false;
  }
  return true;
}

}  // namespace tamblin
