/*
 * Lets mkdtemp fill in a copy of the pattern, so the caller's string stays unchanged.
 */
#include "platform/temporary_directory.h"

#include <stdlib.h>

namespace tamblin::platform {

std::string MakeTemporaryDirectory(const std::string& pattern) {
  std::string path = pattern;
  return ::mkdtemp(path.data()) != nullptr ? path : std::string();
}

}  // namespace tamblin::platform
