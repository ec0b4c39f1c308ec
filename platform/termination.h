// The program's chain of termination procedures. Procedures run when the process ends
// normally (return from main or exit()), the last one added first.
#pragma once

namespace tamblin::platform {

using TerminationProc = void (*)();

void AddTerminationProc(TerminationProc proc);
// Runs the chain now (once); later process exit runs nothing more. For tests.
void RunTerminationChain();

}  // namespace tamblin::platform
