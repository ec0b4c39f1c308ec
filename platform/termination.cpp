/*
 * Keeps two lists of function pointers behind accessors that build them on first use, so static
 * initialisers in other files can register.
 */
#include "platform/termination.h"

#include <cstdlib>
#include <vector>

namespace tamblin::platform {
namespace {

std::vector<TerminationProc>& Chain() {
  static auto* chain = new std::vector<TerminationProc>;  // outlives static destructors
  return *chain;
}

void RunAtExit() { RunTerminationChain(); }

std::vector<ResetProc>& Resets() {
  static auto* resets = new std::vector<ResetProc>;  // modules add to it during static initialisation
  return *resets;
}

}  // namespace

void AddTerminationProc(TerminationProc proc) {
  static bool hooked = (std::atexit(RunAtExit), true);
  (void)hooked;
  Chain().push_back(proc);
}

void RunTerminationChain() {
  auto& chain = Chain();
  while (!chain.empty()) {
    TerminationProc proc = chain.back();
    // Removed before the call, so a procedure that adds another or runs the chain itself is not
    // called twice.
    chain.pop_back();
    proc();
  }
}

void AddResetProc(ResetProc proc) { Resets().push_back(proc); }

void RunResetChain() {
  for (ResetProc proc : Resets()) proc();
}

}  // namespace tamblin::platform
