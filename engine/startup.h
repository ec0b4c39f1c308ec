// Starting and stopping the engine.
#pragma once

#include <cstdint>

namespace tamblin {

// Builds the page buffer from the memory beyond memoryToKeepFree; returns its page count.
std::int32_t InitEngine(std::uint8_t netMode, std::int32_t memoryToKeepFree, std::uint16_t reserved);
void ExitEngine();
// Runs at program termination: closes every open Fileblock.
void EngineExitHook();
// Installs the termination hook (once); called by InitEngine.
void InstallEngineExitHook();
// Forgets every open Fileblock and stops the engine without writing anything, as if the
// program had been killed: what the files hold is what a crash would leave. For crash tests.
void AbandonEngine();

}  // namespace tamblin
