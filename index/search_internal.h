// The sequential position of an index: establishing it by a search and resetting it.
// Internal to the key operations.
#pragma once

#include "engine/fileblock.h"
#include "index/key.h"

namespace tamblin {

// Searches (key, ref) from the root and leaves the position on the entry found, or on the
// greatest smaller entry (none when there is none). A miss is no failure and leaves the
// status alone; a read failure or a damaged tree sets its code (and leaves the position
// invalid).
enum class PathSearch { Found, Missing, Failed };
[[nodiscard]] PathSearch FindPath(FileblockRecord& fb, int k, RecordRef& ref, const KeyString& key);

// The position none, valid.
void ResetPosition(FileblockRecord& fb, int k);

}  // namespace tamblin
