// Starting and stopping the engine.
#pragma once

#include <cstdint>

namespace tamblin {

// Builds the page buffer from the memory beyond memoryToKeepFree; returns its page count.
std::int32_t InitEngine(std::uint8_t netMode, std::int32_t memoryToKeepFree, std::uint16_t reserved);
void ExitEngine();
// Runs at program termination: closes every open Fileblock.
void EngineExitHook();
// Installs the termination hook (once). The engine module does it when it starts; a program
// that chains termination procedures of its own calls it first, so that they run before the
// hook closes the Fileblocks.
void InstallEngineExitHook();

}  // namespace tamblin
