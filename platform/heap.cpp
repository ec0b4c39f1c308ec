#include "platform/heap.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <sys/mman.h>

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

// The regions of the arenas: a block in one is only counted out when it is released.
struct Region {
  const std::uint8_t* Begin;
  const std::uint8_t* End;
};
std::vector<Region>& gRegions = *new std::vector<Region>;

bool InRegion(const void* block) {
  auto* p = static_cast<const std::uint8_t*>(block);
  for (const Region& r : gRegions)
    if (p >= r.Begin && p < r.End) return true;
  return false;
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

namespace {

// An allocation as the model sees it: the armed failure, then the largest block; `take` gives
// the memory (null: none), which is counted once it is there.
template <typename Take>
void* Admit(std::size_t bytes, Take take) {
  std::lock_guard lock(gHeapMutex);
  HeapModelState& m = HeapModel();
  ++m.Calls;
  if (m.FailAt != 0 && --m.FailAt == 0) return nullptr;
  if (bytes == 0) bytes = 1;
  if (bytes > LargestBlock(m)) return nullptr;
  void* p = take(bytes);
  if (!p) return nullptr;
  m.InUse += bytes;
  ++m.Blocks;
  return p;
}

void* FromAllocator(std::size_t bytes) {
  return bytes <= CellBytes ? TakeCell() : std::malloc(bytes);
}

}  // namespace

void* HeapAllocate(std::size_t bytes) { return Admit(bytes, FromAllocator); }

bool HeapArena::Reserve(std::size_t bytes, std::size_t count) {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
  (void)count;
  return false;
#else
  if (begin_ || bytes == 0 || count == 0) return false;
  constexpr std::size_t Huge = std::size_t{2} << 20;  // the system's huge page
  const std::size_t room = (bytes * count + Huge - 1) / Huge * Huge;
  // Reserved, not committed: the pages never touched cost nothing. One huge page more lets
  // the region start on a huge-page boundary.
  void* mapping = ::mmap(nullptr, room + Huge, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return false;
  auto* begin = reinterpret_cast<std::uint8_t*>(
      (reinterpret_cast<std::uintptr_t>(mapping) + Huge - 1) & ~std::uintptr_t{Huge - 1});
  ::madvise(begin, room, MADV_HUGEPAGE);  // a hint: without it the region works all the same
  std::lock_guard lock(gHeapMutex);
  mapping_ = mapping;
  mappingBytes_ = room + Huge;
  begin_ = next_ = begin;
  end_ = begin + room;
  gRegions.push_back({begin_, end_});
  return true;
#endif
}

void HeapArena::Unreserve() {
  if (!begin_) return;
  {
    std::lock_guard lock(gHeapMutex);
    std::erase_if(gRegions, [&](const Region& r) { return r.Begin == begin_; });
  }
  ::munmap(mapping_, mappingBytes_);
  begin_ = next_ = end_ = nullptr;
  mapping_ = nullptr;
  mappingBytes_ = 0;
}

void* HeapArena::Allocate(std::size_t bytes) {
  return Admit(bytes, [&](std::size_t n) -> void* {
    constexpr std::size_t Align = 64;  // blocks start on cache lines
    const std::size_t step = (n + Align - 1) / Align * Align;
    if (!begin_ || static_cast<std::size_t>(end_ - next_) < step) return FromAllocator(n);
    void* block = next_;
    next_ += step;
    return block;
  });
}

void HeapRelease(void* block, std::size_t bytes) {
  if (!block) return;
  std::lock_guard lock(gHeapMutex);
  HeapModelState& m = HeapModel();
  if (bytes == 0) bytes = 1;
  if (InRegion(block)) {
    // given back with its region
  } else if (IsCell(block)) {
    GiveCell(block);
  } else {
    std::free(block);
  }
  m.InUse -= std::min(bytes, m.InUse);
  if (m.Blocks) --m.Blocks;
}

}  // namespace tamblin::platform
