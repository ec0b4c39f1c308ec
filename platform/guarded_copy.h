// Copying out of a file mapping without dying of it. A page of a mapped file that cannot be
// read (the file was cut shorter by another program, the disk failed) raises SIGBUS on access;
// a guarded copy catches that signal and reports failure instead, so that the caller can ask
// the system for the same bytes and get an ordinary read result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamblin::platform {

// Installs the SIGBUS handler, or puts it back in front if the program replaced it since;
// false if the system refused it (then do not map).
bool PrepareGuardedCopies();
// Copies n bytes; false when the copy ran into a page that could not be read.
bool GuardedCopy(void* to, const void* from, std::size_t n);
// Runs visit(bytes, context) on mapped bytes; false when it ran into a page that could not be
// read, leaving the visit where the fault stopped it. The visit must hold nothing that needs
// cleaning up (it is left by a jump) and must not itself run a guarded copy or visit.
bool GuardedVisit(const std::uint8_t* bytes, void (*visit)(const std::uint8_t*, void*),
                  void* context);

}  // namespace tamblin::platform
