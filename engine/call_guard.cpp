#include "engine/call_guard.h"

#include <mutex>

#include "engine/fileblock.h"
#include "engine/shared_fileblock.h"

namespace tamblin {

EngineState Engine;
thread_local constinit CallState ThisThread;

namespace {

// A plain mutex taken once per thread, with the thread's own count of takes beside it: the
// mutex is constant-initialised (usable before any static constructor and after every static
// destructor, when the exit hook runs), and a thread that gives back more than it took
// cannot free a lock held by another.
constinit std::mutex gEngineMutex;
thread_local constinit int tLockDepth = 0;
// The shared Fileblock whose lock the call at each depth of the engine lock took for its
// duration (null: none), so that its LeaveCall gives that lock back.
constexpr int CallLockRoom = 16;
thread_local constinit Fileblock tCallLock[CallLockRoom] = {};

void Enter(Fileblock fb, std::uint16_t mask, KeyNumber key, bool needsFileblock) {
  LockEngine();
  ClearStatus();
  if (!Engine.EngineInitialised) return SetError(NotInitialised);
  if (ThisThread.CallInProgress) return SetError(RecursiveCall);
  if (fb == nullptr || (needsFileblock && fb == NoFileblock)) return SetError(InvalidFileblock);
  if (fb != NoFileblock) {
    // Only a pointer found among the open Fileblocks is ever read through.
    if (!IsOpenFileblock(fb) || !HasSignature(fb)) return SetError(InvalidFileblock);
    if ((mask & ReqWrites) && fb->ReadOnly) return SetError(ReadOnlyFileblock);
    // What a failed repair left is not known: no change may build on it.
    if ((mask & ReqWrites) && fb->RepairOwed) return SetError(NotRepaired);
    if ((mask & ReqKeyCheck) && (key == 0 || key > 255 || key > fb->IndexCount))
      return SetError(InvalidKeyNumber);
    if (fb->LockInfo && (mask & (ReqChanges | ReqReads)) && tLockDepth < CallLockRoom) {
      if (!TakeCallLock(*fb, (mask & ReqChanges) != 0)) return;
      tCallLock[tLockDepth] = fb;
    }
  }
  if (Engine.RecursionCheck && EngineOk) ThisThread.CallInProgress = true;
}

void Leave(Fileblock fb) {
  if (!Engine.EngineInitialised) return;
  if (EngineError == InvalidFileblock) return;
  ThisThread.CallInProgress = false;
  if (fb != NoFileblock && fb != nullptr && EngineError == UndefinedAccessError && IsOpenFileblock(fb) &&
      fb->ReadOnly) {
    EngineError = ReadOnlyAccessRefused;
    EngineOk = false;
  }
}

}  // namespace

void SetError(ErrorCode code) {
  EngineOk = false;
  EngineError = code;
}

void SetError(std::int16_t code) { SetError(static_cast<ErrorCode>(code)); }

void LockEngine() {
  if (tLockDepth++ == 0) gEngineMutex.lock();
}

void UnlockEngine() {
  if (tLockDepth == 0) return;
  if (--tLockDepth == 0) gEngineMutex.unlock();
}

int EngineLockDepth() { return tLockDepth; }

void EnterCall(Fileblock fb, std::uint16_t mask) { Enter(fb, mask, mask & ReqKeyNumber, false); }

void EnterCall(Fileblock fb, std::uint16_t mask, KeyNumber key) { Enter(fb, mask, key, true); }

void LeaveCall(Fileblock fb) {
  if (tLockDepth < CallLockRoom && tCallLock[tLockDepth]) {
    FileblockRecord& locked = *tCallLock[tLockDepth];
    tCallLock[tLockDepth] = nullptr;
    // The call's own failure is what it reports; a failed release after a success is.
    if (EngineOk) (void)GiveLock(locked);
    else KeepingStatus([&] { (void)GiveLock(locked); });
  }
  Leave(fb);
  UnlockEngine();
}

}  // namespace tamblin
