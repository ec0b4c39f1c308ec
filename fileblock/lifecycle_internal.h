// The lifecycle's operations for the engine and its maintenance, not for callers: closing every
// open Fileblock (ExitEngine, the exit hook), and giving one up without writing anything.
#pragma once

#include "engine/types.h"

namespace tamblin {

// Closes every open Fileblock; the first error met stands.
void CloseAllFileblocks();

// Releases an open Fileblock without writing anything, for one whose contents are given up
// after a failure (a close that failed); fb := null. The status is kept.
void DiscardFileblock(Fileblock& fb);

}  // namespace tamblin
