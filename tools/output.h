// The tools' standard output, checked. Every command writes through Out(); a listing stops at
// the first write that failed (OutputFailed); fbtool's main ends with FinishOutput, which
// flushes and closes standard output and turns any failed write (a full disk, /dev/full) into
// a message on stderr and a failing exit status, so that no output cut short passes for a
// whole one.
#pragma once

#include <ostream>

namespace tamblin::tool {

std::ostream& Out();
// True once a write to standard output has failed.
[[nodiscard]] bool OutputFailed();
// Flushes and closes standard output. On a failure of any write so far: "fbtool: standard
// output: REASON" on stderr and ExitFailure; otherwise `status`.
[[nodiscard]] int FinishOutput(int status);

}  // namespace tamblin::tool
