// Copying out of a file mapping without dying of it. A page of a mapped file that cannot be
// read (the file was cut shorter by another program, the disk failed) raises SIGBUS on access;
// a guarded copy catches that signal and reports failure instead, so that the caller can ask
// the system for the same bytes and get an ordinary read result.
#pragma once

#include <cstddef>

namespace tamblin::platform {

// Installs the SIGBUS handler, or puts it back in front if the program replaced it since;
// false if the system refused it (then do not map).
bool PrepareGuardedCopies();
// Copies n bytes; false when the copy ran into a page that could not be read.
bool GuardedCopy(void* to, const void* from, std::size_t n);

}  // namespace tamblin::platform
