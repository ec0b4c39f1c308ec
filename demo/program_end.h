// Ending the program at once, as an abort does: the termination chain runs (the demo's exit
// procedure shows the engine's last error, the engine's hook closes every open Fileblock) and
// the process ends. Tests replace the last step.
#pragma once

#include <functional>

namespace tamblin::demo {

// The demo's exit procedure: shows the engine's last error, if there is one.
void DemoExitProc();
// Chains the engine's exit hook and then the demo's exit procedure, so that the demo's runs
// first at program end.
void InstallExitProcedures();

// Runs the termination chain and ends the process with `code`.
[[noreturn]] void EndProgramNow(int code);
// What EndProgram does; null restores EndProgramNow. A test's replacement returns.
void SetProgramEnd(std::function<void(int)> end);
void EndProgram(int code);

}  // namespace tamblin::demo
