// The function codes DosFunction holds: the system call the engine was making, recorded
// before each call as long as DosError is still 0, so that after a failure it names the call
// that failed.
#pragma once

#include <cstdint>

namespace tamblin {

enum DosFunctionCode : std::uint16_t {
  FnTime = 0x2C00,
  FnCreate = 0x3C00,
  FnOpen = 0x3D00,
  FnClose = 0x3E00,
  FnRead = 0x3F00,
  FnWrite = 0x4000,
  FnDelete = 0x4100,
  FnSeek = 0x4200,
  FnSeekEnd = 0x4202,
  FnAttributes = 0x4300,
  FnDuplicate = 0x4500,
  FnRename = 0x5600,
  FnLock = 0x5C00,
  FnSetAttributes = 0x4301,
  FnCommit = 0x6800,
};

}  // namespace tamblin
