// Index pages: the fixed-width form every algorithm works on, and the compact form on disk
// (items of KeyLength + 9 bytes after a 6-byte header) and in the journal.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"
#include "index/key.h"

namespace tamblin {

constexpr int PageSize = 62;   // items per page at most
constexpr int HalfPage = 31;   // the B-tree order: the least a page but the root holds

struct PageItem {
  RecordRef Ref = 0;
  std::int32_t Child = 0;
  KeyString Key;
};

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
  bool IsLeaf() const { return LeftmostChild == 0; }
};

// Page length in the index file for a key length: 62 * (L + 9) + 6.
constexpr std::int32_t PageLength(int keyLength) { return PageSize * (keyLength + 9) + 6; }
constexpr std::int32_t ItemLength(int keyLength) { return keyLength + 9; }
constexpr std::int32_t UsedPageBytes(int items, int keyLength) { return 6 + items * (keyLength + 9); }
// The largest buffer a page or a journal page record needs.
constexpr std::int32_t MaxPageBytes = PageLength(MaxKeyLen) + 8;

// Disk form. CompactPage writes UsedPageBytes(n, L) bytes; ExpandPage reads a page image
// (of at least that many bytes) and refuses an item count above 62 or a key longer than L.
std::int32_t CompactPage(const IndexPage& page, int keyLength, std::uint8_t* out);
bool ExpandPage(const std::uint8_t* in, int keyLength, IndexPage& page);

// Journal page record: the compact page with the key number over the low half of
// LeftmostChild, then the page number and the whole LeftmostChild. 14 + n * (L + 9) bytes.
std::int32_t BuildJournalPage(const IndexPage& page, int keyLength, KeyNumber key,
                              std::int32_t pageNumber, std::uint8_t* out);
// Reads a journal page record back (the tag n already known); gives key number and page number.
bool ParseJournalPage(const std::uint8_t* in, int items, int keyLength, IndexPage& page,
                      KeyNumber& key, std::int32_t& pageNumber);

// Position of page p of index k in the index file.
inline std::int32_t PagePosition(const FileblockRecord& fb, int k, std::int32_t p) {
  return p * fb.RowLength + fb.Sections[k]->SectionOffset;
}

}  // namespace tamblin
