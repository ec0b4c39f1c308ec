/*
 * Packs index pages into the little-endian bytes of the disk and journal forms, and unpacks them.
 * CompactPage and ExpandPage step a byte pointer through the items by ItemLength; the journal pair
 * wraps them, reusing two header bytes and adding a trailer. The readers fill the caller's page as
 * they go, so one that returns false may leave it half changed.
 */
#include "index/index_page.h"

#include <cstring>

namespace tamblin {

void PageHeader::EncodeTo(std::uint8_t* out) const {
  Put16(out + ItemCountAt, ItemCount);
  Put32(out + LeftmostChildAt, LeftmostChild);
}

void PageHeader::DecodeFrom(const std::uint8_t* in) {
  ItemCount = Get16(in + ItemCountAt);
  LeftmostChild = Get32(in + LeftmostChildAt);
}

void PageItem::EncodeTo(std::uint8_t* out, int keyLength) const {
  Put32(out + RefAt, Ref);
  Put32(out + ChildAt, Child);
  out[KeyLengthAt] = Key.Length;
  // Key.Length must not exceed keyLength: the copy goes by the key's own length and would run into
  // the next item.
  std::memcpy(out + KeyTextAt, Key.Text, Key.Length);
  if (Key.Length < keyLength) std::memset(out + KeyTextAt + Key.Length, 0, keyLength - Key.Length);
}

bool PageItem::DecodeFrom(const std::uint8_t* in, int keyLength) {
  Ref = Get32(in + RefAt);
  Child = Get32(in + ChildAt);
  std::uint8_t length = in[KeyLengthAt];
  if (length > keyLength) return false;
  Key.Length = length;
  std::memcpy(Key.Text, in + KeyTextAt, length);
  return true;
}

ErrorCode KeyLengthOfPage(std::int64_t pageLength, int& keyLength) {
  const std::int64_t items = pageLength - PageHeader::EncodedLength;
  if (items % PageSize != 0) return PageSizeIncompatible;
  // For 874 bytes: 874 - 6 = 868, 868 / 62 = 14 per item, less 9 before the text gives key length
  // 5.
  const std::int64_t length = items / PageSize - PageItem::KeyTextAt;
  if (length < 1 || length > MaxKeyLen) return MaxKeyLengthTooSmall;
  keyLength = static_cast<int>(length);
  return NoError;
}

std::int32_t CompactPage(const IndexPage& page, int keyLength, std::uint8_t* out) {
  PageHeader{page.ItemCount, page.LeftmostChild}.EncodeTo(out);
  std::uint8_t* item = out + PageHeader::EncodedLength;
  for (int i = 1; i <= page.ItemCount; ++i, item += ItemLength(keyLength))
    page.Items[i].EncodeTo(item, keyLength);
  return UsedPageBytes(page.ItemCount, keyLength);
}

bool ExpandPage(const std::uint8_t* in, int keyLength, IndexPage& page) {
  PageHeader header;
  header.DecodeFrom(in);
  // Checked before the loop, which would otherwise write past Items; the page is still untouched
  // here.
  if (header.ItemCount > PageSize) return false;
  page.ItemCount = header.ItemCount;
  page.LeftmostChild = header.LeftmostChild;
  const std::uint8_t* item = in + PageHeader::EncodedLength;
  for (int i = 1; i <= header.ItemCount; ++i, item += ItemLength(keyLength))
    if (!page.Items[i].DecodeFrom(item, keyLength)) return false;
  return true;
}

std::int32_t BuildJournalPage(const IndexPage& page, int keyLength, KeyNumber key,
                              std::int32_t pageNumber, std::uint8_t* out) {
  std::int32_t used = CompactPage(page, keyLength, out);
  Put16(out + PageHeader::LeftmostChildAt, key);
  // With 2 items and key length 5, used is 34: the page number goes to 34, LeftmostChild to 38,
  // and the record is 42 bytes.
  Put32(out + used, pageNumber);
  Put32(out + used + Fixed32Length, page.LeftmostChild);
  return used + JournalPageTrailerLength;
}

bool ParseJournalPage(const std::uint8_t* in, int items, int keyLength, IndexPage& page,
                      KeyNumber& key, std::int32_t& pageNumber) {
  // The count fixes where the trailer lies, so the tag and the header must agree.
  if (items < 1 || items > PageSize || Get16(in + PageHeader::ItemCountAt) != items) return false;
  key = Get16(in + PageHeader::LeftmostChildAt);
  if (!ExpandPage(in, keyLength, page)) return false;
  std::int32_t used = UsedPageBytes(items, keyLength);
  pageNumber = Get32(in + used);
  // Replaces the value ExpandPage read, whose low half was the key number.
  page.LeftmostChild = Get32(in + used + Fixed32Length);
  return true;
}

}  // namespace tamblin
