/*
 * Repeats engine calls and lock requests until they succeed, fail for another reason than a lock,
 * or the user gives up.
 */
#include "demo/guarded_calls.h"

#include "demo/user_interface.h"
#include "engine/locks.h"
#include "engine/call_guard.h"

namespace tamblin::demo {

bool LockRetry = false;

bool LockConflictQuery() {
  LockRetry = ErrorClass() == 2;
  if (!LockRetry) return false;
  return AskUser("A lock prevents this operation. Abort");
}

bool RetryOnLock(const std::function<void()>& call) {
  for (;;) {
    call();
    // A false answer covers two cases, which LockRetry separates: the user wants another try, or
    // there was no lock conflict.
    if (LockConflictQuery()) {
      // The refusal stands as the call's result.
      return false;
    }
    if (!LockRetry) return EngineOk;
  }
}

bool LockFileblockOrAbort(Fileblock fb) {
  for (;;) {
    LockFileblock(fb);
    if (EngineOk) return true;
    if (AskUser("Unable to lock file. Abort")) return false;
  }
}

}  // namespace tamblin::demo
