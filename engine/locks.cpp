#include "engine/locks.h"

#include "engine/call_guard.h"
#include "engine/shared_fileblock.h"

namespace tamblin {

namespace {

// Runs the call guard around a question or a lock; `act` runs only on an accepted Fileblock,
// and `shared` only when that Fileblock is shared. Answers `fixed` otherwise.
template <typename Answer, typename Act>
Answer Guarded(Fileblock fb, Answer fixed, Act act) {
  EnterCall(fb, 0);
  Answer answer = fixed;
  if (EngineOk && fb != NoFileblock && fb->LockInfo) answer = act(*fb);
  LeaveCall(fb);
  return answer;
}

SharedState::Mode HeldMode(FileblockRecord& f) { return f.LockInfo->Held; }

}  // namespace

bool NoNetSupport() {
  EnterCall(NoFileblock, 0);
  LeaveCall(NoFileblock);
  return false;
}

std::uint8_t CurrentNetMode() {
  EnterCall(NoFileblock, 0);
  std::uint8_t mode = Engine.NetModeInEffect;
  LeaveCall(NoFileblock);
  return mode;
}

bool IsNetFileblock(Fileblock fb) {
  return Guarded(fb, false, [](FileblockRecord&) { return true; });
}

bool IsNetFileblockKeepStatus(Fileblock fb) {
  // A pending error of the caller survives the query unless the query itself failed.
  KeepStatus before;
  bool shared = IsNetFileblock(fb);
  before.DropIfFailed();
  return shared;
}

bool FileblockIsLocked(Fileblock fb) {
  return Guarded(fb, false, [](FileblockRecord& f) { return HeldMode(f) == SharedState::Locked; });
}

bool FileblockIsReadLocked(Fileblock fb) {
  return Guarded(fb, false, [](FileblockRecord& f) { return HeldMode(f) == SharedState::ReadLocked; });
}

bool RecordIsLocked(Fileblock fb, RecordRef ref) {
  return Guarded(fb, false, [ref](FileblockRecord& f) { return HoldsRecordLock(f, ref); });
}

void LockFileblock(Fileblock fb) {
  Guarded(fb, true, [](FileblockRecord& f) { return TakeLock(f, true, LockFailed); });
}

void ReadLockFileblock(Fileblock fb) {
  Guarded(fb, true, [](FileblockRecord& f) { return TakeLock(f, false, ReadLockFailed); });
}

void UnlockFileblock(Fileblock fb) {
  Guarded(fb, true, [](FileblockRecord& f) { return GiveLock(f); });
}

void LockRecord(Fileblock fb, RecordRef ref) {
  Guarded(fb, true, [ref](FileblockRecord& f) { return LockOneRecord(f, ref); });
}

void UnlockRecord(Fileblock fb, RecordRef ref) {
  Guarded(fb, true, [ref](FileblockRecord& f) { return UnlockOneRecord(f, ref); });
}

std::uint16_t TaskNumber(Fileblock fb) {
  return Guarded(fb, std::uint16_t{0}, [](FileblockRecord& f) { return f.LockInfo->Task; });
}

}  // namespace tamblin
