// The index file's layout and the header of each index in it.
//
// The index file is a sequence of rows of RowLength bytes. Every index owns a section of each
// row, as long as one of its pages (its SlotLength, PageLength of its key length); the
// sections follow each other in index order from offset 0, so index k's SectionOffset is the
// sum of the page lengths before it and RowLength the sum of all of them. Row 0 holds the
// headers, one at the start of each section, the rest of row 0 being zero; row p holds page p
// of every index, index k's at p * RowLength + SectionOffset(k) (SlotPosition). The file
// grows by whole zero rows (TakeSlot).
//
// The header of an index, little-endian:
//
//   offset  length  field            meaning
//   ------  ------  ---------------  -------------------------------------------------------
//        0       4  FreeHead         first page of the free chain; -1 when the chain is empty
//        4       4  FreeCount        pages on the free chain
//        8       4  SlotCount        highest page number ever allocated to this index
//       12       4  PageLength       length of the index's pages and section; an open derives
//                                    the key length back from it (KeyLengthOfPage)
//       16       4  RootPage         root of the tree; 0 while the index is empty
//       20       1  AllowDuplicates  1: equal keys are allowed, ordered by their references
//       21       1  (reserved)       written 0, ignored on reading
//       22       4  KeyCount         entries in the index
#pragma once

#include <cstdint>

#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "engine/fileblock.h"

namespace tamblin {

struct IndexHeader {
  std::int32_t FreeHead = -1;
  std::int32_t FreeCount = 0;
  std::int32_t SlotCount = 0;
  std::int32_t PageLength = 0;
  std::int32_t RootPage = 0;
  bool AllowDuplicates = false;
  std::int32_t KeyCount = 0;

  static constexpr int FreeHeadAt = 0;
  static constexpr int FreeCountAt = FreeHeadAt + Fixed32Length;
  static constexpr int SlotCountAt = FreeCountAt + Fixed32Length;
  static constexpr int PageLengthAt = SlotCountAt + Fixed32Length;
  static constexpr int RootPageAt = PageLengthAt + Fixed32Length;
  static constexpr int AllowDuplicatesAt = RootPageAt + Fixed32Length;
  static constexpr int ReservedAt = AllowDuplicatesAt + Fixed8Length;
  static constexpr int KeyCountAt = ReservedAt + Fixed8Length;
  static constexpr int EncodedLength = KeyCountAt + Fixed32Length;

  // Writes EncodedLength bytes, the reserved byte 0.
  void EncodeTo(std::uint8_t* out) const;
  // Reads EncodedLength bytes; the reserved byte is not looked at.
  void DecodeFrom(const std::uint8_t* in);

  // The header of the index whose descriptor s is, and the reverse: ApplyTo copies every
  // field into s (PageLength as its SlotLength) and leaves the rest of s alone.
  static IndexHeader Of(const SectionDescriptor& s);
  void ApplyTo(SectionDescriptor& s) const;
};
static_assert(IndexHeader::EncodedLength == 26, "an index header is 26 bytes on disk");
static_assert(IndexHeader::EncodedLength == HeaderImageLength,
              "a journal header image is exactly as long as an index header");

void EncodeIndexHeader(const SectionDescriptor& s, std::uint8_t out[IndexHeader::EncodedLength]);
void DecodeIndexHeader(const std::uint8_t in[IndexHeader::EncodedLength], SectionDescriptor& s);

// Transfer the header of index k between the start of its section in row 0 and its descriptor.
void ReadIndexHeader(FileblockRecord& fb, int k);
void WriteIndexHeader(FileblockRecord& fb, int k);

}  // namespace tamblin
