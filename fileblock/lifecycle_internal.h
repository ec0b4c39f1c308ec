// The lifecycle's operations for the engine and its maintenance, not for callers: closing every
// open Fileblock (ExitEngine, the exit hook), and giving one up without writing anything.
#pragma once

#include <string>

#include "engine/fileblock.h"
#include "engine/types.h"

namespace tamblin {

// Closes every open Fileblock; the first error met stands.
void CloseAllFileblocks();

// Releases an open Fileblock without writing anything, for one whose contents are given up
// after a failure (a close that failed); fb := null. The status is kept.
void DiscardFileblock(Fileblock& fb);

// Opens the data and index files and reads their headers into a new, registered record (null
// after a failure, which releases everything). A shared open takes no whole-file lock and
// reads records through system calls, since other programs grow the data file.
FileblockRecord* OpenDataAndIndex(const std::string& dataName, const std::string& indexName, bool readOnly,
                                  bool shared);
// Releases a record without writing anything; the status is kept.
void ReleaseRecord(FileblockRecord* rec);

}  // namespace tamblin
