/*
 * Holds a directory open and names it through its descriptor, so the name lasts exactly as long as
 * the handle; moves pass both on together.
 */
#include "platform/directory_alias.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tamblin::platform {

DirectoryAlias::DirectoryAlias(const std::string& directory) {
  handle_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle_ < 0) {
    error_ = errno;
    return;
  }
  name_ = "/proc/self/fd/" + std::to_string(handle_);
  if (::access(name_.c_str(), F_OK) != 0) {  // no /proc: the alias would name nothing
    // Saved before Release, whose close may overwrite errno.
    error_ = errno;
    Release();
  }
}

// The source is left with handle -1, so its destructor does not close the descriptor now owned
// here.
DirectoryAlias::DirectoryAlias(DirectoryAlias&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), error_(other.error_), name_(std::move(other.name_)) {
  other.name_.clear();
}

DirectoryAlias& DirectoryAlias::operator=(DirectoryAlias&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, -1);
    error_ = other.error_;
    name_ = std::move(other.name_);
    other.name_.clear();
  }
  return *this;
}

DirectoryAlias::~DirectoryAlias() { Release(); }

// May run repeatedly; error_ is kept so that a failed constructor can still report its reason.
void DirectoryAlias::Release() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  name_.clear();
}

}  // namespace tamblin::platform
