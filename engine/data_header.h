// The data file header (slot 0), its 26-byte journal image, and the dialog file's shapes.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"

namespace tamblin {

constexpr std::int32_t DataHeaderLength = 21;
constexpr std::int32_t ModifiedMarkOffset = 20;
constexpr std::int32_t MinRecordLength = 22;
constexpr std::int32_t HeaderImageLength = 26;

// Serialises section 0 of fb as the 21-byte header, ModifiedMark as given.
void EncodeDataHeader(const FileblockRecord& fb, std::uint8_t modifiedMark,
                      std::uint8_t out[DataHeaderLength]);
// Fills a section-0 descriptor from header bytes; returns IndexCount (byte 16 alone).
std::uint8_t DecodeDataHeader(const std::uint8_t in[DataHeaderLength], SectionDescriptor& data);

// Writes the 21-byte header at position 0 of the data file, with ModifiedMark 0 (1 while the
// Fileblock needs a rebuild).
void WriteDataHeader(FileblockRecord& fb);

// The 26-byte before-image of a section header as kept in the journal.
void EncodeHeaderImage(const FileblockRecord& fb, int section, std::uint8_t out[HeaderImageLength]);

// Size of a dialog file of the network shape with one task.
inline std::int32_t NetworkDialogLength(int indexCount) { return (indexCount + 1) / 8 + 4; }

}  // namespace tamblin
