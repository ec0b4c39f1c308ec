// Giving a Fileblock record up.
#pragma once

#include "engine/fileblock.h"

namespace tamblin {

// How the teardown closes one file of a record (it is called for open and closed files
// alike); false when the close failed.
using FileCloser = bool (*)(EngineFile& file);
// The one way a record is given up, open or half-built: its batch state and its buffered
// pages are dropped, each of its files (redo log, dialog, index, data) is handed to `close`, and its
// section table, its place in OpenList and the record itself are released. Nothing is written.
// True when every close succeeded.
bool ReleaseFileblock(FileblockRecord* record, FileCloser close);

}  // namespace tamblin
