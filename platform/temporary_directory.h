// A new, empty directory of a unique name, made by the system, for files a program needs only
// for a while (a copy of a Fileblock to look at). The caller removes it.
#pragma once

#include <string>

namespace tamblin::platform {

// `pattern` ends in "XXXXXX", which the system replaces; the directory's path, or "" when it
// cannot be made.
std::string MakeTemporaryDirectory(const std::string& pattern);

}  // namespace tamblin::platform
