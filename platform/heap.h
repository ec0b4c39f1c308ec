// The heap model: the engine asks it how much memory is free and allocates through it,
// so that a test can shrink the budget and reach every "insufficient memory" path.
//
// The model keeps a budget (the heap's total size) and counts what is in use; the memory
// itself comes from the C++ allocator. Without fragmentation the largest free block is the
// free memory, unless a test caps it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamblin::platform {

constexpr std::size_t DefaultHeapBudget = 512u * 1024u * 1024u;

std::size_t HeapFree();
std::size_t HeapLargestBlock();
std::size_t HeapInUse();
std::size_t HeapAllocations();  // blocks currently allocated

// Returns null when the block does not fit into the budget (or a failure is armed).
void* HeapAllocate(std::size_t bytes);
// Releases a block obtained from HeapAllocate; `bytes` must be its size.
void HeapRelease(void* block, std::size_t bytes);

// Tests shrink the budget and fail allocations through platform/heap_controls.h, which is
// part of the test-support library, not of the engine's.

}  // namespace tamblin::platform
