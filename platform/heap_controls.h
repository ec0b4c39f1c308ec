// The heap model's controls for tests: a smaller budget, a capped largest block, and an
// allocation that fails on purpose. Built into the test-support library (tamblin_testing),
// never into the engine library that is installed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"

namespace tamblin::platform {

void SetHeapBudget(std::size_t bytes);
void SetLargestBlockLimit(std::size_t bytes);  // 0: no cap
// Makes the n-th HeapAllocate from now on fail (1 = the next one); 0 disarms.
void FailNthAllocation(std::uint64_t n);
std::uint64_t HeapAllocateCalls();  // calls to HeapAllocate since start
void ResetHeapModel();              // default budget, no cap, nothing armed (keeps the count in use)

}  // namespace tamblin::platform
