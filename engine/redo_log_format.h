// The byte layout of the redo log (engine/redo_log.h gives it in full): its header and the
// head of each block, with the check value that says a block is whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "engine/byte_order.h"

namespace tamblin::redo {

// Turns the log header and the block heads into fixed byte layouts and back. Writing and reading
// share the same offset constants, so both sides move together when one changes. Decoding looks
// only at the tags, the version and lengths, and signs; the replay itself compares check value,
// salt and sequence before it trusts a block.
constexpr std::uint8_t Magic[4] = {'T', 'R', 'D', 'O'};
constexpr std::uint16_t Version = 1;
constexpr std::int32_t HeaderLength = 16;
constexpr int RecordLengthAt = 8;
constexpr int IndexCountAt = 12;
constexpr int StampAt = 13;

constexpr std::uint8_t BlockTag[4] = {'B', 'T', 'C', 'H'};
constexpr std::int32_t BlockHeadLength = 32;
constexpr int SequenceAt = 4;
constexpr int FlagsAt = 8;
constexpr int PieceCountAt = 12;
constexpr int PiecesLengthAt = 16;
constexpr int SaltAt = 20;
// Also the count of head bytes under the check value: the replay computes it over bytes 0..23, so
// a field placed after it would go unchecked.
constexpr int CheckAt = 24;
constexpr std::int32_t CommitsBatch = 1;

// Counted in PiecesLength: a piece of 100 bytes takes 112.
constexpr std::int32_t PieceHeadLength = 12;
constexpr std::uint8_t DataFilePiece = 0;
constexpr std::uint8_t IndexFilePiece = 1;

struct LogHeader {
  std::int32_t RecordLength = 0;
  std::uint8_t IndexCount = 0;
  // Zero matches no data file: the replay then writes nothing.
  std::uint8_t Stamp = 0;

  void EncodeTo(std::uint8_t out[HeaderLength]) const {
    std::memset(out, 0, HeaderLength);
    std::memcpy(out, Magic, sizeof Magic);
    Put16(out + 4, Version);
    Put16(out + 6, HeaderLength);
    Put32(out + RecordLengthAt, RecordLength);
    out[IndexCountAt] = IndexCount;
    out[StampAt] = Stamp;
  }
  // False when the bytes are not a header of this version.
  [[nodiscard]] bool DecodeFrom(const std::uint8_t in[HeaderLength]) {
    // Tested before any field is set, so a refused header leaves the struct as it was.
    if (std::memcmp(in, Magic, sizeof Magic) != 0 || Get16(in + 4) != Version ||
        Get16(in + 6) != HeaderLength)
      return false;
    RecordLength = Get32(in + RecordLengthAt);
    IndexCount = in[IndexCountAt];
    Stamp = in[StampAt];
    return true;
  }
};

struct BlockHead {
  std::uint32_t Salt = 0;
  std::uint32_t Sequence = 0;
  std::int32_t Flags = 0;
  std::int32_t PieceCount = 0;
  std::int32_t PiecesLength = 0;

  // Leaves bytes 24..31 zero; the check value can be stored there only once the other fields are
  // in place, since it covers them.
  void EncodeTo(std::uint8_t out[BlockHeadLength]) const {
    std::memset(out, 0, BlockHeadLength);
    std::memcpy(out, BlockTag, sizeof BlockTag);
    Put32(out + SequenceAt, static_cast<std::int32_t>(Sequence));
    Put32(out + FlagsAt, Flags);
    Put32(out + PieceCountAt, PieceCount);
    Put32(out + PiecesLengthAt, PiecesLength);
    Put32(out + SaltAt, static_cast<std::int32_t>(Salt));
  }
  [[nodiscard]] bool DecodeFrom(const std::uint8_t in[BlockHeadLength]) {
    if (std::memcmp(in, BlockTag, sizeof BlockTag) != 0) return false;
    Sequence = static_cast<std::uint32_t>(Get32(in + SequenceAt));
    Flags = Get32(in + FlagsAt);
    PieceCount = Get32(in + PieceCountAt);
    PiecesLength = Get32(in + PiecesLengthAt);
    Salt = static_cast<std::uint32_t>(Get32(in + SaltAt));
    // A negative count would skip the replay's piece loop, and a negative length would turn huge
    // when cast to size_t.
    return PieceCount >= 0 && PiecesLength >= 0;
  }
};

inline void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Starts at the highest byte, so that p[0] ends lowest: bytes 02 01 and six zeros give 0x0102.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace tamblin::redo
