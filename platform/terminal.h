// Whether a program's standard error is a terminal, for output meant only for a person
// watching (a progress bar redrawn in place).
#pragma once

namespace tamblin::platform {

bool StandardErrorIsTerminal();

}  // namespace tamblin::platform
