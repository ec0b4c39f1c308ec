// Syncing a store's files from the outside, for a store whose settings leave it no sync call
// (SQLite with synchronous=OFF): fsync on any descriptor of a file makes all its data durable.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "bench/store.h"

namespace tamblin::bench {

bool SyncFilesIn(const std::string& dir) {
  std::error_code ec;
  bool ok = true;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ok = false;
      continue;
    }
    if (::fsync(fd) != 0) ok = false;
    ::close(fd);
  }
  return ok && !ec;
}

}  // namespace tamblin::bench
