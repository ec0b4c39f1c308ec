// Network mode and locks. A Fileblock opened with NetUsed while the engine runs in a network
// mode (InitEngine's NetMode 1 or 2: both are one mechanism here, byte-range locks of the
// Fileblock's files) is shared with other programs; the locks and queries below then act on
// it. On every other Fileblock they act as a single-user engine's do: locks succeed without
// effect and the queries answer false (TaskNumber 0), so that callers' lock-and-verify and
// retry logic runs unchanged. Each answer stands even when the call guard refuses the call;
// the status then holds the guard's code.
//
// A shared Fileblock's lock (exclusive) and read lock (shared) wait up to about half a second
// for another program to let go, then fail with 10330 / 10332 (class 2: worth retrying). Locks
// nest: every take is counted, and the last UnlockFileblock lets go. The exclusive lock
// covers reading; taking it while only the read lock is held is refused (10532). A call that
// changes the Fileblock takes the exclusive lock for its duration when the caller holds none
// (10355 when another program keeps it), and one that reads takes the read lock likewise;
// a changing call under the caller's read lock is refused (10398).
//
// Record locks hold one record against the other programs: their GetRecord delivers all but
// its first 4 bytes and reports 10205, their PutRecord and DeleteRecord report 10355.
// FileblockIsLocked, FileblockIsReadLocked and RecordIsLocked say what this program holds.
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
// Locks record ref (1..) against the other programs sharing the Fileblock (10335 when one
// holds it); UnlockRecord gives it back (10345 when this program does not hold it). Closing
// the Fileblock gives every record lock back.
void LockRecord(Fileblock fb, RecordRef ref);
void UnlockRecord(Fileblock fb, RecordRef ref);
// This program's task number among those sharing the Fileblock (0 when not shared).
std::uint16_t TaskNumber(Fileblock fb);

}  // namespace tamblin
