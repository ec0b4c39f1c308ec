// A Fileblock shared by several programs: the lock block of an open shared Fileblock, its
// task slot in the dialog file, the Fileblock's lock and read lock, and the marks by which a
// program that changed an index tells every other one to drop its cached copy of it.
//
// All of it rests on byte-range locks of the dialog file (open-file-description locks, which
// belong to one open of the file and go with it or with the program):
//
//   offset          length  lock                        bytes
//   0               1       the Fileblock lock          reserved (0)
//   1               2       -                           the end tag 2000
//   3 + t * B       B       task t's slot, exclusive    task t's marks: bit k of byte k div 8
//                           while task t is open        is set when section k (0 the data
//                                                       file, k index k) changed since task t
//                                                       last took a lock
//   2^40 + t        1       task t waits for the        -
//                           exclusive lock (t 1000: a
//                           program joining or leaving)
//   2^40 + 1001 + t 1       task t waits for the        -
//                           read lock
//
// with B = (IndexCount + 1) div 8 + 1 bytes per task and tasks 0..highest, so the file is
// (highest + 1) * B + 3 bytes long (the network shape). Internal: not installed.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "engine/error_codes.h"
#include "engine/fileblock.h"

namespace tamblin {

constexpr int MaxTasks = 1000;

struct SharedState {
  enum Mode : std::uint8_t { Unlocked, ReadLocked, Locked };
  std::uint16_t Task = 0;
  std::int32_t TaskBytes = 1;  // B
  Mode Held = Unlocked;
  int Depth = 0;  // takes of the held lock, explicit and by calls, not yet given back
  // What this program changed while it held the lock: told to the others when it lets go.
  std::bitset<MaxIndexes + 1> Changed;
  bool RecordsWritten = false;  // PutRecord: the data file is flushed at the release
  // Another program died in the middle of a change (its modified mark stands): every lock is
  // refused with 10010, as the next open would be, until a rebuild.
  bool Damaged = false;
  std::vector<RecordRef> LockedRecords;
};

constexpr std::int64_t FileblockLockAt = 0;
constexpr std::int64_t FileblockLockLength = 1;
// Beyond any dialog file: byte WaitingAt + t is locked while task t waits for the exclusive
// Fileblock lock, byte WaitingAt + MaxTasks while a program that joins or leaves does, and the
// same bytes WaitingLength further on while they wait for the read lock.
constexpr std::int64_t WaitingAt = std::int64_t{1} << 40;
constexpr std::int64_t WaitingLength = MaxTasks + 1;

inline std::int32_t TaskBytesFor(int indexCount) { return (indexCount + 1) / 8 + 1; }
inline std::int64_t TaskSlotAt(const SharedState& s, int task) { return 3 + std::int64_t{task} * s.TaskBytes; }

// Locks (engine/shared_locks.cpp). Each returns EngineOk.
// The Fileblock lock's bytes of the dialog file, taken (waiting `tries` steps of 2 ms for
// another program to let go, then `refused`) or given back (10340 when the system refuses).
// Joining and leaving hold it exclusively.
[[nodiscard]] bool TakeFileblockRange(EngineFile& dialog, bool exclusive, ErrorCode refused, int tries,
                                      std::int64_t waitAt);
[[nodiscard]] bool GiveFileblockRange(EngineFile& dialog);
// The Fileblock lock: exclusive or shared, waiting a little for another program to let go
// (then `refused`). Nested takes are counted; a take of the exclusive lock while only the
// read lock is held is refused with 10532.
[[nodiscard]] bool TakeLock(FileblockRecord& fb, bool exclusive, ErrorCode refused);
// Gives one take back; the last one releases the lock, after an exclusive holder's changes
// are durable and told to the others. 10340 when no lock is held.
[[nodiscard]] bool GiveLock(FileblockRecord& fb);
// The lock every changing (exclusive) or reading call takes for its duration when the caller
// holds none; a changing call under a read lock is refused with 10398.
[[nodiscard]] bool TakeCallLock(FileblockRecord& fb, bool changes);
// Makes this program's changes durable and tells the others (only while it holds the
// exclusive lock), as a release would, keeping the lock.
[[nodiscard]] bool PublishChanges(FileblockRecord& fb);
// Before the first change of a period under the exclusive lock: the other programs are told
// that the data file changed, so that if this one dies before its release, they find the
// modified mark it left.
[[nodiscard]] bool WarnOthers(FileblockRecord& fb);

// Record locks (engine/record_locks.cpp): the bytes of record ref after its FreeLink in the
// data file.
[[nodiscard]] bool LockOneRecord(FileblockRecord& fb, RecordRef ref);
[[nodiscard]] bool UnlockOneRecord(FileblockRecord& fb, RecordRef ref);
[[nodiscard]] bool HoldsRecordLock(const FileblockRecord& fb, RecordRef ref);
// Whether another program holds record ref locked.
[[nodiscard]] bool LockedElsewhere(FileblockRecord& fb, RecordRef ref);

}  // namespace tamblin
