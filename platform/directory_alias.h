// A short name for a directory, valid while the alias is held. The engine takes file names of
// at most 64 characters, so a Fileblock deep in the tree cannot be named by its path; under
// the alias ("<alias>/PEOPLE") its files are reached without changing the process's working
// directory, which other threads rely on. On Linux the alias is the directory's descriptor
// under /proc/self/fd; it follows the directory even when the directory is renamed.
#pragma once

#include <string>

namespace tamblin::platform {

class DirectoryAlias {
 public:
  DirectoryAlias() = default;
  // Opens the directory; Name() stays empty when it cannot be opened (Error() says why).
  explicit DirectoryAlias(const std::string& directory);
  DirectoryAlias(DirectoryAlias&& other) noexcept;
  DirectoryAlias& operator=(DirectoryAlias&& other) noexcept;
  DirectoryAlias(const DirectoryAlias&) = delete;
  DirectoryAlias& operator=(const DirectoryAlias&) = delete;
  ~DirectoryAlias();

  const std::string& Name() const { return name_; }
  int Error() const { return error_; }  // the system's error number of a failed open, else 0

 private:
  void Release();
  int handle_ = -1;
  int error_ = 0;
  std::string name_;
};

}  // namespace tamblin::platform
