#include "fileblock/startup.h"
#include "fileblock/startup_internal.h"

#include "engine/call_guard.h"
#include "engine/fileblock.h"
#include "engine/page_cache.h"
#include "fileblock/lifecycle_internal.h"
#include "fileblock/release_fileblock.h"
#include "index/index_lifecycle.h"
#include "index/page_cache_methods.h"
#include "platform/file_services.h"
#include "platform/termination.h"

namespace tamblin {

namespace {

// The hook is chained into program termination when the engine module starts, and the page
// buffer's methods are installed for the journal (records can be encoded before InitEngine).
struct ExitHookInstaller {
  ExitHookInstaller() {
    InstallEngineExitHook();
    InstallPageCache(IndexPageCache());
  }
} gInstaller;

}  // namespace

void InstallEngineExitHook() {
  EngineLock lock;
  static bool installed = false;
  if (installed) return;
  installed = true;
  platform::AddTerminationProc(EngineExitHook);
}

std::int32_t InitEngine(std::uint8_t netMode, std::int32_t memoryToKeepFree, std::uint16_t reserved) {
  (void)reserved;
  EngineLock lock;
  if (Engine.EngineInitialised) {
    SetError(AlreadyInitialised);
    return 0;
  }
  InstallEngineExitHook();
  InstallPageCache(IndexPageCache());
  ClearStatus();
  ThisThread.CallInProgress = false;
  OpenList = nullptr;
  platform::RunResetChain();  // the settings of the modules above the engine (the rebuild's hook)
  Engine.CommitAvailable = platform::Files().Version() >= 0x031E;
  // Novell and MS-Net with Share are one mechanism here: byte-range locks of the files.
  Engine.NetModeInEffect = netMode == Novell || netMode == MsNetShare ? netMode : std::uint8_t{SingleUser};
  if (memoryToKeepFree < 0) memoryToKeepFree = 0;
  std::int32_t pages = BuildPageBuffer(memoryToKeepFree);
  if (EngineOk) {
    Engine.RecursionCheck = false;
    Engine.EngineInitialised = true;
  }
  return pages;
}

void ExitEngine() {
  EngineLock lock;
  ClearStatus();
  if (!Engine.EngineInitialised) return SetError(NotInitialised);
  CloseAllFileblocks();
  // A batch rolled back by the close is reported, but every Fileblock was closed.
  if (EngineOk || (EngineError == BatchRolledBack && !OpenList)) {
    Engine.EngineInitialised = false;
    ReleasePageBuffer();
  }
}

void AbandonEngine() {
  EngineLock lock;
  while (OpenList) {
    // The files go as a killed program's go: straight to the system, past the file layer
    // and the status. A mapping holds the open file (and its lock) until it goes.
    ReleaseFileblock(OpenList->Block, [](EngineFile& file) {
      if (file.View.Reserved != 0) platform::Files().Unmap(file.View);
      if (file.IsOpen()) platform::Files().Close(file.Handle);
      return true;
    });
  }
  ReleasePageBuffer();
  Engine.EngineInitialised = false;
  ClearStatus();
}

void EngineExitHook() {
  // Waits for a call that another thread is making: the Fileblocks are closed between calls.
  EngineLock lock;
  if (!Engine.EngineInitialised) return;
  CloseAllFileblocks();
  ClearStatus();
}

}  // namespace tamblin
