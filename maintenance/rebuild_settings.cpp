// Engine-wide settings of the rebuild. Every InitEngine puts the progress hook back to none:
// the rebuild hooks that reset into the engine's start through the reset chain, so the engine
// needs to know nothing of the rebuild.
#include "maintenance/rebuild.h"
#include "platform/termination.h"

namespace tamblin {

RebuildProgressFunction RebuildProgressHook = nullptr;
bool AddEmptyKeys = true;
bool BulkRebuild = false;

namespace {

void ResetProgressHook() { RebuildProgressHook = nullptr; }

struct ResetHookInstaller {
  ResetHookInstaller() { platform::AddResetProc(ResetProgressHook); }
} gInstaller;

}  // namespace

}  // namespace tamblin
