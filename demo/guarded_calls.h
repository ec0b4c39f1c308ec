// How the demo repeats engine calls that a lock refused: it asks the user whether to give
// up, and repeats the call while the user declines.
#pragma once

#include <functional>

#include "engine/types.h"

namespace tamblin::demo {

// Set by every lock-conflict question: the last call failed with class 2 and the user
// chose to try again.
extern bool LockRetry;

// Asked after an engine call: true when the user chose to abort. Sets LockRetry to whether
// the failure may pass when repeated (class 2); only then is the user asked.
bool LockConflictQuery();

// Performs `call` until it succeeds, fails for good, or the user aborts; returns EngineOk.
bool RetryOnLock(const std::function<void()>& call);

// Takes the Fileblock lock, asking "Unable to lock file. Abort" after each failure.
// False when the user gave up: nothing is locked then.
bool LockFileblockOrAbort(Fileblock fb);

}  // namespace tamblin::demo
