// The program's chains of procedures that modules hook themselves into. Termination
// procedures run when the process ends normally (return from main or exit()), the last one
// added first. Reset procedures put a module's settings back to their defaults; the engine
// runs them each time it starts, so that a module above it (the rebuild) resets its own
// settings without the engine knowing the module.
#pragma once

namespace tamblin::platform {

using TerminationProc = void (*)();

void AddTerminationProc(TerminationProc proc);
// Runs the chain now (once); later process exit runs nothing more. For tests.
void RunTerminationChain();

using ResetProc = void (*)();

void AddResetProc(ResetProc proc);
// Runs every reset procedure, in the order they were added; they stay in the chain.
void RunResetChain();

}  // namespace tamblin::platform
