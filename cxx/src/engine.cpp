#include <tamblin/cxx/engine.hpp>

#include <utility>

#include "fileblock_state.h"

namespace tamblin::cxx {

Result<Engine> Engine::Start(const EngineOptions& options) {
  // The engine sizes its page buffer by what it is to leave free of the heap. Asking to keep
  // 2^30 bytes or more means something else to it (the smallest buffer), so a request is
  // capped below that.
  std::size_t free = HeapFree();
  std::size_t keep = free > options.PageBufferBytes ? free - options.PageBufferBytes : 0;
  constexpr std::size_t Largest = (std::size_t{1} << 30) - 1;
  if (keep > Largest) keep = Largest;
  std::int32_t pages = InitEngine(0, static_cast<std::int32_t>(keep), 0);
  Status status = Status::FromEngine();
  if (!status.Ok()) return status;
  return Engine(pages);
}

Engine::Engine(Engine&& other) noexcept
    : pages_(other.pages_), running_(std::exchange(other.running_, false)) {}

Engine& Engine::operator=(Engine&& other) noexcept {
  if (this != &other) {
    if (running_) (void)Stop();
    pages_ = other.pages_;
    running_ = std::exchange(other.running_, false);
  }
  return *this;
}

Engine::~Engine() {
  if (running_) (void)Stop();
}

Status Engine::Stop() {
  if (!running_) return Status(NotInitialised);
  ExitEngine();
  Status status = Status::FromEngine();
  // Closing all may have released some Fileblocks even when it failed, so every handle opened
  // before is given up (a Fileblock whose close failed stays open for the engine's exit hook).
  detail::EngineStopped();
  if (status.Ok()) running_ = false;
  return status;
}

}  // namespace tamblin::cxx
