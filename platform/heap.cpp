#include "platform/heap.h"

#include <algorithm>
#include <cstdlib>

#include "platform/heap_model.h"

namespace tamblin::platform {

HeapModelState& HeapModel() {
  static HeapModelState state;
  return state;
}

std::size_t HeapFree() {
  const HeapModelState& m = HeapModel();
  return m.Budget > m.InUse ? m.Budget - m.InUse : 0;
}

std::size_t HeapLargestBlock() {
  std::size_t free = HeapFree();
  return HeapModel().LargestCap ? std::min(free, HeapModel().LargestCap) : free;
}

std::size_t HeapInUse() { return HeapModel().InUse; }
std::size_t HeapAllocations() { return HeapModel().Blocks; }

void* HeapAllocate(std::size_t bytes) {
  HeapModelState& m = HeapModel();
  ++m.Calls;
  if (m.FailAt != 0 && --m.FailAt == 0) return nullptr;
  if (bytes == 0) bytes = 1;
  if (bytes > HeapLargestBlock()) return nullptr;
  void* p = std::malloc(bytes);
  if (!p) return nullptr;
  m.InUse += bytes;
  ++m.Blocks;
  return p;
}

void HeapRelease(void* block, std::size_t bytes) {
  if (!block) return;
  HeapModelState& m = HeapModel();
  if (bytes == 0) bytes = 1;
  std::free(block);
  m.InUse -= std::min(bytes, m.InUse);
  if (m.Blocks) --m.Blocks;
}

}  // namespace tamblin::platform
