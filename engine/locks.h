// Network mode and locks. This engine is single user: locks succeed without effect and the
// queries give fixed answers, so that callers' lock-and-verify and retry logic runs unchanged.
// Each answer stands even when the call guard refuses the call; the status then holds the
// guard's code.
#pragma once

#include <cstdint>

#include "engine/types.h"

namespace tamblin {

bool NoNetSupport();
std::uint8_t CurrentNetMode();
bool IsNetFileblock(Fileblock fb);
bool IsNetFileblockKeepStatus(Fileblock fb);
bool FileblockIsLocked(Fileblock fb);
bool FileblockIsReadLocked(Fileblock fb);
bool RecordIsLocked(Fileblock fb, RecordRef ref);
void LockFileblock(Fileblock fb);
void ReadLockFileblock(Fileblock fb);
void UnlockFileblock(Fileblock fb);
std::uint16_t TaskNumber(Fileblock fb);

}  // namespace tamblin
