// The data file's header (slot 0), the Fileblock-modified mark in it, the header image the
// journal keeps of a section header, and the dialog file's network shape.
//
// The data file is a sequence of slots of RecordLength bytes; slot n starts at byte
// n * RecordLength (SlotPosition). Slot 0 holds the header, little-endian:
//
//   offset  length  field         meaning
//   ------  ------  ------------  ----------------------------------------------------------
//        0       4  FreeHead      first slot of the free chain; -1 when the chain is empty
//        4       4  FreeCount     slots on the free chain
//        8       4  SlotCount     highest slot number ever handed out: slots 1..SlotCount exist
//       12       4  RecordLength  length of every slot, this one included; MinRecordLength
//                                 or more
//       16       1  IndexCount    indexes in the index file, 0..100; bytes 16..19 once were one
//                                 32-bit count, and older files hold zeros in 17..19
//       17       1  JournalStamp  in save mode, the value the dialog file carries in its
//                                 reserved byte 0, new at every save-mode open: a journal in a
//                                 dialog file of another stamp was not written for this file
//                                 and is not replayed. 0 outside save mode (a dialog file of
//                                 stamp 0 is checked by its records alone)
//       18       2  (zeros)
//       20       1  ModifiedMark  1 from the first change of a record or key after an open or
//                                 a flush until the next flush or clean close; never set in
//                                 save mode, where the journal takes its place. An open that
//                                 finds it set refuses with 10010: only a rebuild mends an
//                                 index that may not match the data.
//       21     ...  (unused)      zeros up to RecordLength, written when the file is made and
//                                 never again
//
// The header goes to the file as one transfer of its 21 bytes at position 0; the mark alone
// as a 1-byte write at its own offset. Every slot after the header begins with its FreeLink
// (0 while the record is in use, the next free slot while it is free), so a record is at
// least as long as the header and one byte more.
#pragma once

#include <cstdint>

#include "engine/byte_order.h"
#include "engine/fileblock.h"

namespace tamblin {

struct DataHeader {
  std::int32_t FreeHead = -1;
  std::int32_t FreeCount = 0;
  std::int32_t SlotCount = 0;
  std::int32_t RecordLength = 0;
  std::uint8_t IndexCount = 0;
  std::uint8_t JournalStamp = 0;
  std::uint8_t ModifiedMark = ModifiedMarkClear;

  static constexpr std::uint8_t ModifiedMarkClear = 0;
  static constexpr std::uint8_t ModifiedMarkSet = 1;

  static constexpr int FreeHeadAt = 0;
  static constexpr int FreeCountAt = FreeHeadAt + Fixed32Length;
  static constexpr int SlotCountAt = FreeCountAt + Fixed32Length;
  static constexpr int RecordLengthAt = SlotCountAt + Fixed32Length;
  static constexpr int IndexCountAt = RecordLengthAt + Fixed32Length;
  static constexpr int JournalStampAt = IndexCountAt + Fixed8Length;
  static constexpr int ModifiedMarkAt = IndexCountAt + Fixed32Length;
  static constexpr int EncodedLength = ModifiedMarkAt + Fixed8Length;

  // Writes EncodedLength bytes.
  void EncodeTo(std::uint8_t* out) const;
  // Reads EncodedLength bytes; IndexCount from its low byte alone.
  void DecodeFrom(const std::uint8_t* in);

  // The header of fb as it stands in section 0, with the mark given.
  static DataHeader Of(const FileblockRecord& fb, std::uint8_t modifiedMark);
  // Copies the chain, the slot count and the record length into section 0's descriptor.
  void ApplyTo(SectionDescriptor& data) const;
};
static_assert(DataHeader::EncodedLength == 21, "the data header is 21 bytes on disk");

constexpr std::int32_t MinRecordLength = DataHeader::EncodedLength + Fixed8Length;

// Writes the whole header at position 0 of the data file from section 0, with the mark clear
// (set while the Fileblock needs a rebuild, so that the next open asks for one) and, in save
// mode, the Fileblock's journal stamp.
void WriteDataHeader(FileblockRecord& fb);
// Writes the mark alone, set.
void WriteModifiedMark(FileblockRecord& fb);

// Fills section 0's descriptor from header bytes; returns IndexCount.
std::uint8_t DecodeDataHeader(const std::uint8_t in[DataHeader::EncodedLength], SectionDescriptor& data);

// The before-image of a section header that a journal header record carries: for the data
// section the header with the mark clear and zeros behind it, for index k its index header.
// It is as long as the longer of the two, the index header (index/index_header.h checks that
// the lengths agree); byte 21, behind the data header and reserved in the index header, is
// the journal's own.
constexpr std::int32_t HeaderImageLength = 26;
static_assert(DataHeader::EncodedLength <= HeaderImageLength);

void EncodeHeaderImage(const FileblockRecord& fb, int section, std::uint8_t out[HeaderImageLength]);

// The dialog file of the network shape: the reserved byte, the end tag (2000) at offset 1,
// and (IndexCount + 1) div 8 + 1 bytes for each task, of which this engine has one.
inline std::int32_t NetworkDialogLength(int indexCount) {
  constexpr int Tasks = 1;
  return Fixed8Length + Fixed16Length + Tasks * ((indexCount + 1) / 8 + 1);
}
// The same for any number of tasks: programs that shared the Fileblock and were killed leave
// their tasks' bytes behind, which hold no journal.
inline bool IsNetworkDialogLength(std::int32_t length, int indexCount) {
  const std::int32_t perTask = (indexCount + 1) / 8 + 1;
  return length >= NetworkDialogLength(indexCount) && (length - Fixed8Length - Fixed16Length) % perTask == 0;
}

}  // namespace tamblin
