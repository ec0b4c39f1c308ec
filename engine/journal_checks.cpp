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

bool JournalCheck::HeaderRecordBelongs(const std::uint8_t* bytes) {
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
  Found& named = sections_[static_cast<std::size_t>(section)];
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
  if (s.SlotCount < 0 || s.FreeCount < 0 || s.FreeCount > s.SlotCount ||
      (s.FreeHead != -1 && !IsSlotOf(s.FreeHead, s.SlotCount)) || (s.FreeHead == -1) != (s.FreeCount == 0))
    return false;  // rule 3
  if (s.SlotCount > found.SlotCount) return false;  // rule 4
  if (slotValue == RestoreHeaderOnly) return true;
  return IsSlotOf(s.FreeHead, found.SlotCount) && slotValue != 0 && isLink(slotValue);  // rule 5
}

bool JournalCheck::PageBytesAgree(const std::uint8_t* record, int items, int keyLength) {
  const std::int32_t used = UsedPageBytes(items, keyLength);
  const std::int32_t child = Get32(record + used + Fixed32Length);
  if (Get16(record + PageHeader::LeftmostChildAt + Fixed16Length) !=
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(child) >> 16))
    return false;
  const std::uint8_t* item = record + PageHeader::EncodedLength;
  for (int i = 1; i <= items; ++i, item += ItemLength(keyLength)) {
    const int length = item[PageItem::KeyLengthAt];
    if (length > keyLength || !AllZero(item + PageItem::KeyTextAt + length, item + PageItem::KeyTextAt + keyLength))
      return false;
  }
  return true;
}

bool JournalCheck::PageRecordBelongs(KeyNumber k, std::int32_t pageNumber, const IndexPage& page) {
  if (k < 1 || k > indexCount_) return false;
  Found& index = sections_[k];
  Name(index, pageNumber);
  Name(index, page.LeftmostChild);
  const std::int32_t records = sections_[0].SlotCount;
  if (!IsSlotOf(pageNumber, index.SlotCount)) return false;
  const bool leaf = page.LeftmostChild == 0;
  if (page.LeftmostChild < 0 || page.LeftmostChild > index.SlotCount) return false;
  for (int i = 1; i <= page.ItemCount; ++i) {
    const PageItem& item = page.Items[i];
    if (item.Ref < 0 || item.Ref > records) return false;
    Name(sections_[0], item.Ref);
    Name(index, item.Child);
    if (leaf ? item.Child != 0 : !IsSlotOf(item.Child, index.SlotCount)) return false;
    if (i > 1) {
      const PageItem& before = page.Items[i - 1];
      if (CompareKeys(before.Key, item.Key, before.Ref, item.Ref, index.AllowDuplicates) >= 0) return false;
    }
  }
  return true;
}

bool JournalCheck::RecordsAgree() const {
  for (const Found& s : sections_) {
    if (!s.Imaged) continue;
    SectionDescriptor first;
    if (&s == &sections_[0]) DecodeDataHeader(s.Image, first);
    else DecodeIndexHeader(s.Image, first);
    if (!s.CopiesAgree || s.HighestNamed > first.SlotCount) return false;
  }
  return true;
}

}  // namespace tamblin
