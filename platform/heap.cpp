#include "platform/heap.h"

#include <algorithm>
#include <cstdlib>

namespace tamblin::platform {
namespace {

std::size_t gBudget = DefaultHeapBudget;
std::size_t gInUse = 0;
std::size_t gBlocks = 0;
std::size_t gLargestCap = 0;
std::uint64_t gFailAt = 0;
std::uint64_t gCalls = 0;

}  // namespace

std::size_t HeapFree() { return gBudget > gInUse ? gBudget - gInUse : 0; }

std::size_t HeapLargestBlock() {
  std::size_t free = HeapFree();
  return gLargestCap ? std::min(free, gLargestCap) : free;
}

std::size_t HeapInUse() { return gInUse; }
std::size_t HeapAllocations() { return gBlocks; }

void* HeapAllocate(std::size_t bytes) {
  ++gCalls;
  if (gFailAt != 0 && --gFailAt == 0) return nullptr;
  if (bytes == 0) bytes = 1;
  if (bytes > HeapLargestBlock()) return nullptr;
  void* p = std::malloc(bytes);
  if (!p) return nullptr;
  gInUse += bytes;
  ++gBlocks;
  return p;
}

void HeapRelease(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  std::free(block);
  gInUse -= std::min(bytes, gInUse);
  if (gBlocks) --gBlocks;
}

void SetHeapBudget(std::size_t bytes) { gBudget = bytes; }
void SetLargestBlockLimit(std::size_t bytes) { gLargestCap = bytes; }
void FailNthAllocation(std::uint64_t n) { gFailAt = n; }
std::uint64_t HeapAllocateCalls() { return gCalls; }

void ResetHeapModel() {
  gBudget = DefaultHeapBudget;
  gLargestCap = 0;
  gFailAt = 0;
}

}  // namespace tamblin::platform
