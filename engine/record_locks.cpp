// Record locks of a shared Fileblock: an exclusive byte-range lock of the record's bytes after
// its FreeLink in the data file. The FreeLink stays out of it, so that a program reading a
// locked record still learns that it is in use, and neighbouring records' locks never touch.
#include <algorithm>

#include "engine/call_guard.h"
#include "engine/shared_fileblock.h"
#include "engine/slot_layout.h"
#include "engine/slots.h"

namespace tamblin {

namespace {

std::int64_t RecordLockAt(const FileblockRecord& fb, RecordRef ref) {
  return std::int64_t{ref} * fb.RecordLength() + SlotLinkLength;
}
std::int64_t RecordLockLength(const FileblockRecord& fb) { return fb.RecordLength() - SlotLinkLength; }

}  // namespace

bool LockOneRecord(FileblockRecord& fb, RecordRef ref) {
  if (ref < 1 || !SlotInReach(fb, 0, ref)) {
    SetError(RecordOutOfRange);
    return false;
  }
  if (HoldsRecordLock(fb, ref)) return true;
  int r = LockFileRange(fb.DataFile, RecordLockAt(fb, ref), RecordLockLength(fb), platform::RangeMode::Exclusive);
  if (r != platform::NoError) {
    SetError(RecordLockFailed);
    return false;
  }
  fb.LockInfo->LockedRecords.push_back(ref);
  return true;
}

bool UnlockOneRecord(FileblockRecord& fb, RecordRef ref) {
  auto& held = fb.LockInfo->LockedRecords;
  auto it = std::find(held.begin(), held.end(), ref);
  if (it == held.end() ||
      LockFileRange(fb.DataFile, RecordLockAt(fb, ref), RecordLockLength(fb), platform::RangeMode::Unlock) !=
          platform::NoError) {
    SetError(RecordUnlockFailed);
    return false;
  }
  held.erase(it);
  return true;
}

bool HoldsRecordLock(const FileblockRecord& fb, RecordRef ref) {
  const auto& held = fb.LockInfo->LockedRecords;
  return std::find(held.begin(), held.end(), ref) != held.end();
}

bool LockedElsewhere(FileblockRecord& fb, RecordRef ref) {
  if (ref < 1 || !SlotInReach(fb, 0, ref)) return false;
  bool locked = false;
  KeepingStatus([&] { locked = RangeHeldElsewhere(fb.DataFile, RecordLockAt(fb, ref), RecordLockLength(fb), true); });
  return locked;
}

}  // namespace tamblin
