// Engine-wide settings of the rebuild (kept apart so the engine's start-up can reset them).
#include "maintenance/rebuild.h"

namespace tamblin {

RebuildProgressFunction RebuildProgressHook = nullptr;
bool AddEmptyKeys = true;

}  // namespace tamblin
