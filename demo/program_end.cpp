#include "demo/program_end.h"

#include <cstdlib>

#include "demo/user_interface.h"
#include "fileblock/startup.h"
#include "platform/termination.h"

namespace tamblin::demo {

namespace {
std::function<void(int)>& Ender() {
  static std::function<void(int)> end;
  return end;
}
}  // namespace

void DemoExitProc() { ShowEngineError(); }

void InstallExitProcedures() {
  InstallEngineExitHook();
  platform::AddTerminationProc(DemoExitProc);
}

void EndProgramNow(int code) {
  platform::RunTerminationChain();
  // The chain has closed the Fileblocks; nothing of the windows is torn down in order.
  std::_Exit(code);
}

void SetProgramEnd(std::function<void(int)> end) { Ender() = std::move(end); }

void EndProgram(int code) {
  if (Ender()) {
    Ender()(code);
    return;
  }
  EndProgramNow(code);
}

}  // namespace tamblin::demo
