// The 26-byte header of an index, at the start of its section in row 0 of the index file.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"

namespace tamblin {

constexpr std::int32_t IndexHeaderLength = 26;

void EncodeIndexHeader(const SectionDescriptor& s, std::uint8_t out[IndexHeaderLength]);
// Byte 21 is reserved and ignored.
void DecodeIndexHeader(const std::uint8_t in[IndexHeaderLength], SectionDescriptor& s);

void ReadIndexHeader(FileblockRecord& fb, int k);
void WriteIndexHeader(FileblockRecord& fb, int k);

}  // namespace tamblin
