// The Fileblock lock of a shared Fileblock, and the caches it keeps true: whoever takes the
// lock first reads the marks the other programs left in its task slot and drops what they
// name; whoever lets go of the exclusive lock first makes its changes durable and marks them
// in every other task's slot.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/call_guard.h"
#include "engine/data_header.h"
#include "engine/page_cache.h"
#include "engine/plain_flush.h"
#include "engine/shared_fileblock.h"

namespace tamblin {

namespace {

using platform::RangeMode;

// Another program holds its lock for one call, or for one guarded edit: waited for in short
// steps, up to about half a second, before the caller hears of it.
constexpr int LockTries = 500;
constexpr std::int32_t LockStepMs = 1;
constexpr int MaxTaskBytes = (MaxIndexes + 1) / 8 + 1;

bool Marked(const std::uint8_t* marks, int k) { return (marks[k / 8] >> (k % 8)) & 1; }

// Drops what the marks name and reads it again from the files: the data header (section 0),
// and each marked index's header, pages and position.
void Reload(FileblockRecord& fb, const std::uint8_t* marks) {
  if (Marked(marks, 0)) {
    std::uint8_t bytes[DataHeader::EncodedLength];
    ReadAt(fb.DataFile, 0, DataHeader::EncodedLength, bytes);
    if (!EngineOk) return;
    DataHeader header;
    header.DecodeFrom(bytes);
    header.ApplyTo(fb.Section(0));
    fb.Section(0).HeaderChanged = false;
    // Set while nobody holds the exclusive lock: a program died in the middle of a change.
    if (header.ModifiedMark != DataHeader::ModifiedMarkClear) fb.LockInfo->Damaged = true;
  }
  for (int k = 1; k <= fb.IndexCount && EngineOk; ++k) {
    if (!Marked(marks, k)) continue;
    PageCache().ForgetIndex(&fb, k);
    PageCache().ReadHeader(fb, k);
    fb.Section(k).HeaderChanged = false;
    fb.RowCount = std::max(fb.RowCount, fb.Section(k).SlotCount);
  }
}

// Reads this task's marks, drops what they name and clears them. Returns EngineOk.
bool KeepCachesTrue(FileblockRecord& fb) {
  SharedState& s = *fb.LockInfo;
  std::uint8_t marks[MaxTaskBytes] = {};
  ReadAt(fb.DialogFile, static_cast<std::int32_t>(TaskSlotAt(s, s.Task)), s.TaskBytes, marks);
  if (!EngineOk) return false;
  if (std::any_of(marks, marks + s.TaskBytes, [](std::uint8_t m) { return m != 0; })) {
    Reload(fb, marks);
    const std::uint8_t zeros[MaxTaskBytes] = {};
    if (EngineOk) WriteAt(fb.DialogFile, static_cast<std::int32_t>(TaskSlotAt(s, s.Task)), s.TaskBytes, zeros);
  }
  if (EngineOk && s.Damaged) SetError(NeedsRebuild);
  return EngineOk;
}

// Sets the marks of `sections` in every other task's slot. The exclusive lock keeps every
// other program (and every joining one) away from the dialog file meanwhile.
bool TellOthers(FileblockRecord& fb, const std::bitset<MaxIndexes + 1>& sections) {
  SharedState& s = *fb.LockInfo;
  std::int32_t size = 0;
  FileSize(fb.DialogFile, size);
  const std::int32_t slots = size - 3;
  if (!EngineOk || slots <= s.TaskBytes) return EngineOk;  // no task but this one
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(slots));
  ReadAt(fb.DialogFile, 3, slots, bytes.data());
  if (!EngineOk) return false;
  std::uint8_t marks[MaxTaskBytes] = {};
  for (int k = 0; k <= fb.IndexCount; ++k)
    if (sections[k]) marks[k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
  for (int t = 0; (t + 1) * s.TaskBytes <= slots; ++t)
    if (t != s.Task)
      for (int j = 0; j < s.TaskBytes; ++j) bytes[static_cast<std::size_t>(t * s.TaskBytes + j)] |= marks[j];
  WriteAt(fb.DialogFile, 3, slots, bytes.data());
  return EngineOk;
}

bool TakeRange(FileblockRecord& fb, bool exclusive, ErrorCode refused) {
  return TakeFileblockRange(fb.DialogFile, exclusive, refused, LockTries, WaitingAt + fb.LockInfo->Task);
}

bool GiveRange(FileblockRecord& fb) { return GiveFileblockRange(fb.DialogFile); }

}  // namespace

// Programs that wait for the lock go first: a program that just let go and comes back at once
// would otherwise take it again before a waiter, who looks only every millisecond, ever finds it
// free. A waiter says so by a lock of its byte in the waiting range of its kind. A writer steps
// back for any waiter; a reader, whom other readers never keep out, for a waiting writer, and
// for the first few milliseconds only, so that readers coming one after another neither keep a
// writer out nor are kept out by a stream of writers.
bool TakeFileblockRange(EngineFile& dialog, bool exclusive, ErrorCode refused, int tries, std::int64_t waitAt) {
  constexpr int ReaderCourtesy = 10;
  const std::int64_t mine = exclusive ? waitAt : waitAt + WaitingLength;
  bool waiting = false, taken = false;
  for (int attempt = 0; attempt <= tries; ++attempt) {
    bool othersWait = false;
    if (exclusive ? !waiting : attempt < ReaderCourtesy)
      KeepingStatus([&] {
        othersWait = RangeHeldElsewhere(dialog, WaitingAt, exclusive ? 2 * WaitingLength : WaitingLength, true);
      });
    if (!othersWait) {
      int r = LockFileRange(dialog, FileblockLockAt, FileblockLockLength,
                            exclusive ? RangeMode::Exclusive : RangeMode::Shared);
      if (r == platform::NoError) taken = true;
      if (taken || r != platform::SharingViolation) break;
    }
    if (!waiting) waiting = LockFileRange(dialog, mine, 1, RangeMode::Shared) == platform::NoError;
    Delay(LockStepMs);
  }
  if (waiting) (void)LockFileRange(dialog, mine, 1, RangeMode::Unlock);
  if (!taken) SetError(refused);
  return taken;
}

bool GiveFileblockRange(EngineFile& dialog) {
  if (LockFileRange(dialog, FileblockLockAt, FileblockLockLength, RangeMode::Unlock) == platform::NoError)
    return true;
  SetError(UnlockFailed);
  return false;
}

bool TakeLock(FileblockRecord& fb, bool exclusive, ErrorCode refused) {
  SharedState& s = *fb.LockInfo;
  if (s.Held == SharedState::ReadLocked && exclusive) {
    SetError(ReadLockHeldOnLock);
    return false;
  }
  if (s.Held != SharedState::Unlocked) {
    ++s.Depth;  // the exclusive lock covers reading too
    return true;
  }
  if (s.Damaged) {
    SetError(NeedsRebuild);
    return false;
  }
  if (!TakeRange(fb, exclusive, refused)) return false;
  s.Held = exclusive ? SharedState::Locked : SharedState::ReadLocked;
  s.Depth = 1;
  if (KeepCachesTrue(fb)) return true;
  KeepingStatus([&] { (void)GiveRange(fb); });
  s.Held = SharedState::Unlocked;
  s.Depth = 0;
  return false;
}

bool TakeCallLock(FileblockRecord& fb, bool changes) {
  if (changes && fb.LockInfo->Held == SharedState::ReadLocked) {
    SetError(MustBeLocked);
    return false;
  }
  return TakeLock(fb, changes, LockPrevents);
}

bool PublishChanges(FileblockRecord& fb) {
  SharedState& s = *fb.LockInfo;
  if (s.Held != SharedState::Locked) return true;
  for (int k = 0; k <= fb.IndexCount; ++k)
    if (fb.Section(k).HeaderChanged) s.Changed.set(static_cast<std::size_t>(k));
  // The others are told before the modified mark goes: a program that dies in between leaves
  // them re-reading what it changed, never trusting what they hold of it. Untold, they could
  // not know: the mark stays, and the next one to look finds a rebuild to do.
  if (s.Changed.any() && !TellOthers(fb, s.Changed)) fb.RebuildNeeded = true;
  if (fb.ModifiedMarked && EngineOk) (void)FlushChanges(fb);
  else if (fb.ModifiedMarked) KeepingStatus([&] { (void)FlushChanges(fb); }, KeepStatus::Cleared);
  else if (s.RecordsWritten && EngineOk) FlushFile(fb.DataFile);
  // A change that failed half-way left the mark set on disk: the others must look at it.
  if (fb.RebuildNeeded) {
    std::bitset<MaxIndexes + 1> all;
    all.set();
    KeepingStatus([&] { (void)TellOthers(fb, all); }, KeepStatus::Cleared);
  }
  s.Changed.reset();
  s.RecordsWritten = false;
  return EngineOk;
}

bool GiveLock(FileblockRecord& fb) {
  SharedState& s = *fb.LockInfo;
  if (s.Held == SharedState::Unlocked) {
    SetError(UnlockFailed);
    return false;
  }
  if (--s.Depth > 0) return true;
  // Let go whatever the flush answered: a program holding the lock for ever stops the others.
  if (PublishChanges(fb)) (void)GiveRange(fb);
  else KeepingStatus([&] { (void)GiveRange(fb); });
  s.Held = SharedState::Unlocked;
  return EngineOk;
}

bool WarnOthers(FileblockRecord& fb) {
  std::bitset<MaxIndexes + 1> data;
  data.set(0);
  return TellOthers(fb, data);
}

}  // namespace tamblin
