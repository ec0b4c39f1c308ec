#include "engine/locks.h"

#include "engine/call_guard.h"

namespace tamblin {

namespace {

// Runs the call guard around an operation that does nothing in a single-user engine; the
// status tells the caller whether the Fileblock was acceptable.
void GuardOnly(Fileblock fb) {
  EnterCall(fb, 0);
  LeaveCall(fb);
}

}  // namespace

bool NoNetSupport() {
  GuardOnly(NoFileblock);
  return true;
}

std::uint8_t CurrentNetMode() {
  GuardOnly(NoFileblock);
  return Engine.NetModeInEffect;
}

bool IsNetFileblock(Fileblock fb) {
  GuardOnly(fb);
  return false;
}

bool IsNetFileblockKeepStatus(Fileblock fb) {
  // A pending error of the caller survives the query unless the query itself failed.
  KeepStatus before;
  GuardOnly(fb);
  before.DropIfFailed();
  return false;
}

bool FileblockIsLocked(Fileblock fb) {
  GuardOnly(fb);
  return false;
}

bool FileblockIsReadLocked(Fileblock fb) {
  GuardOnly(fb);
  return false;
}

bool RecordIsLocked(Fileblock fb, RecordRef ref) {
  (void)ref;
  GuardOnly(fb);
  return false;
}

void LockFileblock(Fileblock fb) { GuardOnly(fb); }

void ReadLockFileblock(Fileblock fb) { GuardOnly(fb); }

void UnlockFileblock(Fileblock fb) { GuardOnly(fb); }

std::uint16_t TaskNumber(Fileblock fb) {
  GuardOnly(fb);
  return 0;
}

}  // namespace tamblin
