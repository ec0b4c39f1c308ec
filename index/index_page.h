// Index pages: the expanded form every algorithm works on, and the compact form on disk and in
// the journal.
//
// A page on disk, little-endian; L is the index's key length, n the page's item count:
//
//   page header
//   offset  length  field          meaning
//   ------  ------  -------------  ----------------------------------------------------------
//        0       2  ItemCount      items on the page, 0..62 (unsigned)
//        2       4  LeftmostChild  page of the subtree holding every key below item 1; 0 in a
//                                  leaf
//
//   item i (1..n), at PageHeader::EncodedLength + (i - 1) * ItemLength(L)
//   offset  length  field          meaning
//   ------  ------  -------------  ----------------------------------------------------------
//        0       4  Ref            the record the entry names
//        4       4  Child          page of the subtree holding the keys between item i and
//                                  item i + 1; 0 in a leaf
//        8       1  key length     0..L
//        9       L  key text       the key, padded to L bytes; the padding carries no meaning
//                                  and is written as zeros
//
// Items are in ascending key order (CompareKeys); a leaf is a page whose LeftmostChild and
// Child fields are all 0. Only the first UsedPageBytes(n, L) bytes of a page mean something;
// the rest of its section keeps whatever it held. A page on the free chain holds the next
// free page (-1 at the end of the chain) in bytes 0..3 instead, and nothing else of meaning.
//
// In memory (IndexPage) every item has room for the longest key, so that all indexes share one
// item layout whatever their key length; CompactPage and ExpandPage turn one form into the
// other.
#pragma once

#include <cstdint>

#include "engine/byte_order.h"
#include "engine/error_codes.h"
#include "engine/fileblock.h"
#include "engine/slots.h"
#include "index/key.h"

namespace tamblin {

constexpr int PageSize = 62;   // items per page at most
constexpr int HalfPage = 31;   // the B-tree order: the least a page but the root holds

struct PageHeader {
  std::uint16_t ItemCount = 0;
  std::int32_t LeftmostChild = 0;

  static constexpr int ItemCountAt = 0;
  static constexpr int LeftmostChildAt = ItemCountAt + Fixed16Length;
  static constexpr int EncodedLength = LeftmostChildAt + Fixed32Length;

  void EncodeTo(std::uint8_t* out) const;  // EncodedLength bytes
  void DecodeFrom(const std::uint8_t* in);
};

struct PageItem {
  RecordRef Ref = 0;
  std::int32_t Child = 0;
  KeyString Key;

  static constexpr int RefAt = 0;
  static constexpr int ChildAt = RefAt + Fixed32Length;
  static constexpr int KeyLengthAt = ChildAt + Fixed32Length;
  static constexpr int KeyTextAt = KeyLengthAt + Fixed8Length;

  // Writes ItemLength(keyLength) bytes, the key text padded with zeros to keyLength.
  void EncodeTo(std::uint8_t* out, int keyLength) const;
  // False when the stored key is longer than keyLength (its Ref and Child are read already).
  [[nodiscard]] bool DecodeFrom(const std::uint8_t* in, int keyLength);
};

// Bytes of an item on disk, of a page's meaningful part with n items, and of a whole page
// (the length of the index's section in every row).
constexpr std::int32_t ItemLength(int keyLength) { return PageItem::KeyTextAt + keyLength; }
constexpr std::int32_t UsedPageBytes(int items, int keyLength) {
  return PageHeader::EncodedLength + items * ItemLength(keyLength);
}
constexpr std::int32_t PageLength(int keyLength) { return UsedPageBytes(PageSize, keyLength); }
static_assert(PageLength(5) == 874 && PageLength(MaxKeyLen) == 2424);

// PageLength inverted, for a page length read from an index header (64 bits: a damaged one may
// lie anywhere): NoError with the key length; PageSizeIncompatible when the length is not a
// page header and a whole number of items per page; MaxKeyLengthTooSmall when the key length
// it stands for lies outside 1..MaxKeyLen.
ErrorCode KeyLengthOfPage(std::int64_t pageLength, int& keyLength);

struct BufferSlot;

struct IndexPage {
  std::uint16_t ItemCount = 0;
  std::int32_t LeftmostChild = 0;
  PageItem Items[PageSize + 1];  // Items[1..62]; Items[0] is unused
  BufferSlot* Slot = nullptr;

  PageItem& Item(int i) { return Items[i]; }
  const PageItem& Item(int i) const { return Items[i]; }
  // The child left of item i's successor: LeftmostChild for 0, else item i's Child.
  std::int32_t ChildOf(int i) const { return i == 0 ? LeftmostChild : Items[i].Child; }
  [[nodiscard]] bool IsLeaf() const { return LeftmostChild == 0; }
};

// Disk form. CompactPage writes UsedPageBytes(n, L) bytes; ExpandPage reads a page image
// (of at least that many bytes) and refuses an item count above 62 or a key longer than L.
std::int32_t CompactPage(const IndexPage& page, int keyLength, std::uint8_t* out);
[[nodiscard]] bool ExpandPage(const std::uint8_t* in, int keyLength, IndexPage& page);

// Journal page record: the compact page with the key number over the low half of
// LeftmostChild, then the page number and the whole LeftmostChild (the trailer).
constexpr std::int32_t JournalPageTrailerLength = Fixed32Length + Fixed32Length;
std::int32_t BuildJournalPage(const IndexPage& page, int keyLength, KeyNumber key,
                              std::int32_t pageNumber, std::uint8_t* out);
// Reads a journal page record back (the tag n already known); gives key number and page number.
[[nodiscard]] bool ParseJournalPage(const std::uint8_t* in, int items, int keyLength, IndexPage& page,
                      KeyNumber& key, std::int32_t& pageNumber);

// The largest buffer a page or a journal page record needs.
constexpr std::int32_t MaxPageBytes = PageLength(MaxKeyLen) + JournalPageTrailerLength;

// Position of page p of index k in the index file: its slot of the index's section.
inline std::int32_t PagePosition(const FileblockRecord& fb, int k, std::int32_t p) {
  return SlotPosition(fb, k, p);
}

}  // namespace tamblin
