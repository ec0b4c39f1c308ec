#include "platform/heap.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/heap_model.h"

namespace tamblin::platform {

namespace {

// Small blocks (list nodes, section tables) come from cells carved out of larger chunks, so
// that blocks allocated one after another lie side by side instead of between the large blocks
// allocated with them. Only where the memory comes from differs; the budget counts every
// block the same way. Under AddressSanitizer every block goes to the allocator, which checks it.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t CellBytes = 0;
#else
constexpr std::size_t CellBytes = 64;
#endif
constexpr std::size_t CellsPerChunk = 1024;

// The engine allocates under its own lock, but browsers allocate their rows outside engine
// calls, from whatever thread runs them: the model and the cells have a lock of their own.
constinit std::mutex gHeapMutex;

struct FreeCell {
  FreeCell* Next;
};
FreeCell* gFreeCells = nullptr;
// Cells of the newest chunk not handed out yet.
std::uint8_t* gChunkNext = nullptr;
std::uint8_t* gChunkEnd = nullptr;
// Every chunk, so that a release recognises a cell by its address whatever size it names.
std::vector<std::uint8_t*>& gChunks = *new std::vector<std::uint8_t*>;

bool IsCell(const void* block) {
  auto* p = static_cast<const std::uint8_t*>(block);
  for (std::uint8_t* chunk : gChunks)
    if (p >= chunk && p < chunk + CellBytes * CellsPerChunk) return true;
  return false;
}

void* TakeCell() {
  if (FreeCell* c = gFreeCells) {
    gFreeCells = c->Next;
    return c;
  }
  if (gChunkNext == gChunkEnd) {
    // Chunks are never given back: the cells in them are reused.
    auto* chunk = static_cast<std::uint8_t*>(std::malloc(CellBytes * CellsPerChunk));
    if (!chunk) return nullptr;
    gChunks.push_back(chunk);
    gChunkNext = chunk;
    gChunkEnd = chunk + CellBytes * CellsPerChunk;
  }
  void* cell = gChunkNext;
  gChunkNext += CellBytes;
  return cell;
}

void GiveCell(void* block) {
  auto* c = static_cast<FreeCell*>(block);
  c->Next = gFreeCells;
  gFreeCells = c;
}

std::size_t FreeBytes(const HeapModelState& m) { return m.Budget > m.InUse ? m.Budget - m.InUse : 0; }

std::size_t LargestBlock(const HeapModelState& m) {
  std::size_t free = FreeBytes(m);
  return m.LargestCap ? std::min(free, m.LargestCap) : free;
}

}  // namespace

HeapModelState& HeapModel() {
  static HeapModelState state;
  return state;
}

std::size_t HeapFree() {
  std::lock_guard lock(gHeapMutex);
  return FreeBytes(HeapModel());
}

std::size_t HeapLargestBlock() {
  std::lock_guard lock(gHeapMutex);
  return LargestBlock(HeapModel());
}

std::size_t HeapInUse() {
  std::lock_guard lock(gHeapMutex);
  return HeapModel().InUse;
}

std::size_t HeapAllocations() {
  std::lock_guard lock(gHeapMutex);
  return HeapModel().Blocks;
}

void* HeapAllocate(std::size_t bytes) {
  std::lock_guard lock(gHeapMutex);
  HeapModelState& m = HeapModel();
  ++m.Calls;
  if (m.FailAt != 0 && --m.FailAt == 0) return nullptr;
  if (bytes == 0) bytes = 1;
  if (bytes > LargestBlock(m)) return nullptr;
  void* p = bytes <= CellBytes ? TakeCell() : std::malloc(bytes);
  if (!p) return nullptr;
  m.InUse += bytes;
  ++m.Blocks;
  return p;
}

void HeapRelease(void* block, std::size_t bytes) {
  if (!block) return;
  std::lock_guard lock(gHeapMutex);
  HeapModelState& m = HeapModel();
  if (bytes == 0) bytes = 1;
  if (IsCell(block)) GiveCell(block);
  else std::free(block);
  m.InUse -= std::min(bytes, m.InUse);
  if (m.Blocks) --m.Blocks;
}

}  // namespace tamblin::platform
