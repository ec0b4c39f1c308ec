/*
 * Wraps POSIX and filesystem calls in three independent helpers, two of which tell the caller
 * whether they succeeded.
 */
#include "bench/system_calls.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace tamblin::bench {

std::string MakeScratchDirectory(const std::string& pattern) {
  // mkdtemp writes the chosen name over the trailing X's, so it needs a writable copy.
  std::string path = pattern;
  return ::mkdtemp(path.data()) != nullptr ? path : std::string();
}

bool SyncFilesIn(const std::string& dir) {
  std::error_code ec;
  bool ok = true;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    // One failure does not end the loop; the remaining files are still synced.
    if (fd < 0) {
      ok = false;
      continue;
    }
    if (::fsync(fd) != 0) ok = false;
    ::close(fd);
  }
  return ok && !ec;
}

void DropFromCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

}  // namespace tamblin::bench
