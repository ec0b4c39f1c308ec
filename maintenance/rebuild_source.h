// The old data a rebuild reads: which of its slots belong to the Fileblock.
#pragma once

#include <cstdint>

#include "engine/data_header.h"

namespace tamblin {

// The slots of old data with this header that a rebuild copies: 1..SlotCount when the header
// is sound and up to date (closed cleanly, or kept by save mode, so its mark is clear); what
// lies beyond them (the record of a batch rolled back, slots appended and never counted) is
// no record. -1, every whole slot the file holds, when the header cannot be trusted: a file
// left with its mark set by a program that stopped may hold records appended since its header
// was last written.
inline std::int32_t SlotsToRebuild(const DataHeader& h, std::int32_t recordLength) {
  bool sound = h.ModifiedMark == DataHeader::ModifiedMarkClear && h.RecordLength == recordLength &&
               h.SlotCount >= 0 && h.FreeCount >= 0 && h.FreeCount <= h.SlotCount &&
               (h.FreeHead == -1 || (h.FreeHead >= 1 && h.FreeHead <= h.SlotCount));
  return sound ? h.SlotCount : -1;
}

}  // namespace tamblin
