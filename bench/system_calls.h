// The benchmark's own calls to the system, beside the child processes (child_process.h): the
// scratch directory of a run, syncing a store's files from the outside, and dropping a file
// from the system's cache for the cold runs. The benchmark measures the engine as programs
// use it, so it calls the system itself rather than through the engine's platform layer.
#pragma once

#include <string>

namespace tamblin::bench {

// A new directory from `pattern` (ending in "XXXXXX"); "" when it cannot be made.
std::string MakeScratchDirectory(const std::string& pattern);

// Syncs every regular file in dir (for stores without a sync call of their own): fsync on any
// descriptor of a file makes all its data durable.
bool SyncFilesIn(const std::string& dir);

// Drops the file's pages from the system's cache (written back first, so that none stays).
void DropFromCache(const std::string& path);

}  // namespace tamblin::bench
