// A failure as fbtool reports it: a code in the engine's numbering, its message, and the
// system's own words when a system call failed. Taken over from the engine's status after an
// engine call, or made by the tool for what it finds itself (a directory that does not exist,
// an index the Fileblock does not have), so that the tool never writes the engine's status.
#pragma once

#include <cstdint>
#include <string>

namespace tamblin::tool {

struct ToolError {
  std::int16_t Code = 0;  // 0: no failure
  std::string Message;    // the code's text, "" when it has none
  std::string System;     // the system's words, "" when no system call failed
  int SystemCode = 0;     // the system's error number (DosError), 0 when none

  bool Failed() const { return Code != 0; }
  // "CODE MESSAGE (system words)", as the error lines print it.
  std::string Text() const;

  // The engine's status as this thread's last call left it.
  static ToolError FromEngine();
  // A failure the tool found itself, named by the engine's code for the same thing.
  static ToolError Of(std::int16_t code);
};

}  // namespace tamblin::tool
