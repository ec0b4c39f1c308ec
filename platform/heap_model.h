// The state of the heap model, shared by the heap (platform/heap.cpp) and its test controls
// (platform/heap_controls.cpp). Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"

namespace tamblin::platform {

struct HeapModelState {
  std::size_t Budget = DefaultHeapBudget;
  std::size_t InUse = 0;
  std::size_t Blocks = 0;
  std::size_t LargestCap = 0;  // 0: no cap
  std::uint64_t FailAt = 0;    // counts down to the allocation that fails; 0: none armed
  std::uint64_t Calls = 0;
};

HeapModelState& HeapModel();

}  // namespace tamblin::platform
