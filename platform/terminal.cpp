/*
 * Asks isatty about standard error's descriptor, counting a failed query as no terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace tamblin::platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tamblin::platform
