// Where the slots of a section lie in its file.
//
// Data slot n starts at n * RecordLength, slot 0 being the header (engine/data_header.h). Page
// n of index k starts at n * RowLength + SectionOffset(k): index k's section of row n, row 0
// holding the headers (index/index_header.h). The start is computed in 64 bits, so that a slot
// number read from a damaged file can be checked against the 32-bit file positions before it
// is used; SlotPosition gives it as a file position once it is known to be in reach.
#pragma once

#include <cstdint>

#include "engine/byte_order.h"
#include "engine/fileblock.h"

namespace tamblin {

// Every slot begins with its link: a record's FreeLink (0 while the record is in use), a free
// slot's or free page's next slot on the chain (-1 at its end).
constexpr int SlotLinkLength = Fixed32Length;

inline std::int64_t SlotStart(const FileblockRecord& fb, int section, std::int64_t slot) {
  if (section == 0) return slot * fb.RecordLength();
  return slot * fb.RowLength + fb.Sections[section]->SectionOffset;
}

}  // namespace tamblin
