/*
 * Sets the fields of the single shared HeapModelState, which the next allocation reads.
 */
#include "platform/heap_controls.h"

#include "platform/heap_model.h"

namespace tamblin::platform {

void SetHeapBudget(std::size_t bytes) { HeapModel().Budget = bytes; }
void SetLargestBlockLimit(std::size_t bytes) { HeapModel().LargestCap = bytes; }
void FailNthAllocation(std::uint64_t n) { HeapModel().FailAt = n; }
std::uint64_t HeapAllocateCalls() { return HeapModel().Calls; }

// InUse and Blocks stay, because blocks still held are counted out when released.
void ResetHeapModel() {
  HeapModelState& m = HeapModel();
  m.Budget = DefaultHeapBudget;
  m.LargestCap = 0;
  m.FailAt = 0;
}

}  // namespace tamblin::platform
