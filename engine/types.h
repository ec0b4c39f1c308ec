// Types shared by every part of the toolbox.
#pragma once

#include <cstdint>

namespace tamblin {

struct FileblockRecord;
// An open Fileblock; null is invalid, NoFileblock marks calls that concern no Fileblock.
using Fileblock = FileblockRecord*;
inline Fileblock const NoFileblock = reinterpret_cast<Fileblock>(~std::uintptr_t{0});

using RecordRef = std::int32_t;   // slot number in a data file; 0 is the header slot
using KeyNumber = std::uint16_t;  // 1-based index number

// Network modes; this engine always runs single user.
enum NetMode : std::uint8_t { SingleUser = 0, Novell = 1, MsNetShare = 2 };

constexpr int MaxIndexes = 100;
constexpr int MaxFileblockName = 192;
constexpr int MaxFileName = 64;

}  // namespace tamblin
