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

JournalCheck::JournalCheck(FileblockRecord& fb) : indexCount_(fb.IndexCount) {
  for (int k = 0; k <= fb.IndexCount; ++k) {
    const SectionDescriptor& s = fb.Section(k);
    sections_.push_back({s.SlotCount, s.SlotLength, s.AllowDuplicates});
  }
}

bool JournalCheck::HeaderRecordBelongs(const std::uint8_t* bytes) const {
  HeaderRecord record;
  record.DecodeFrom(bytes);
  const int section = record.Section;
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
    DecodeIndexHeader(image, s);
    if (image[IndexHeader::AllowDuplicatesAt] > 1 || s.AllowDuplicates != found.AllowDuplicates)
      return false;
    if (s.KeyCount < 0 || s.RootPage < 0 || s.RootPage > s.SlotCount) return false;  // rule 3
  }
  if (s.SlotLength != found.SlotLength) return false;  // rule 2
  const std::int32_t slotValue = record.SlotValue;
  auto isLink = [&](std::int32_t link) {
    return link == -1 || IsSlotOf(link, found.SlotCount) || (link == 0 && section == 0);
  };
  if (record.RelinkOnly()) return IsSlotOf(record.NamedSlot(), found.SlotCount) && isLink(slotValue);  // rule 5
  if (s.SlotCount < 0 || s.FreeCount < 0 || s.FreeCount > s.SlotCount ||
      (s.FreeHead != -1 && !IsSlotOf(s.FreeHead, s.SlotCount)))
    return false;  // rule 3
  if (s.SlotCount > found.SlotCount) return false;  // rule 4
  if (slotValue == RestoreHeaderOnly) return true;
  return IsSlotOf(s.FreeHead, found.SlotCount) && slotValue != 0 && isLink(slotValue);  // rule 5
}

bool JournalCheck::PageRecordBelongs(KeyNumber k, std::int32_t pageNumber, const IndexPage& page) const {
  if (k < 1 || k > indexCount_) return false;
  const Found& index = sections_[k];
  const std::int32_t records = sections_[0].SlotCount;
  if (!IsSlotOf(pageNumber, index.SlotCount)) return false;
  const bool leaf = page.LeftmostChild == 0;
  if (page.LeftmostChild < 0 || page.LeftmostChild > index.SlotCount) return false;
  for (int i = 1; i <= page.ItemCount; ++i) {
    const PageItem& item = page.Items[i];
    if (item.Ref < 0 || item.Ref > records) return false;
    if (leaf ? item.Child != 0 : !IsSlotOf(item.Child, index.SlotCount)) return false;
    if (i > 1) {
      const PageItem& before = page.Items[i - 1];
      if (CompareKeys(before.Key, item.Key, before.Ref, item.Ref, index.AllowDuplicates) >= 0) return false;
    }
  }
  return true;
}

}  // namespace tamblin
