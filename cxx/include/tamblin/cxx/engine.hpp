// Engine: the engine started for as long as the object lives. Start() builds the page buffer
// of the size asked for; Stop() (or the destructor) closes every Fileblock still open and
// releases it. One engine runs at a time: a second Start() fails with 10450.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tamblin/cxx/result.hpp>

namespace tamblin::cxx {

struct EngineOptions {
  // Bytes of memory for the page buffer (at least 8 pages, about 17 KB for 30-byte keys);
  // the buffer takes as many pages as fit.
  std::size_t PageBufferBytes = std::size_t{4} << 20;
};

class Engine {
 public:
  [[nodiscard]] static Result<Engine> Start(const EngineOptions& options = {});

  Engine(Engine&& other) noexcept;
  Engine& operator=(Engine&& other) noexcept;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();  // Stop(), its failure dropped

  // Closes every Fileblock still open and stops the engine. Handles of those Fileblocks are
  // closed with it: their calls fail with 10445.
  Status Stop();
  bool Running() const { return running_; }
  std::int32_t PageCount() const { return pages_; }

 private:
  explicit Engine(std::int32_t pages) : pages_(pages), running_(true) {}
  std::int32_t pages_ = 0;
  bool running_ = false;
};

}  // namespace tamblin::cxx
