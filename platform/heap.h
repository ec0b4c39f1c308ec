// The heap model: the engine asks it how much memory is free and allocates through it,
// so that a test can shrink the budget and reach every "insufficient memory" path.
//
// The model keeps a budget (the heap's total size) and counts what is in use; the memory
// itself comes from the C++ allocator. Without fragmentation the largest free block is the
// free memory, unless a test caps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "platform/heap_queries.h"  // HeapFree, HeapLargestBlock

namespace tamblin::platform {

constexpr std::size_t DefaultHeapBudget = 512u * 1024u * 1024u;

std::size_t HeapInUse();
std::size_t HeapAllocations();  // blocks currently allocated

// Returns null when the block does not fit into the budget (or a failure is armed).
void* HeapAllocate(std::size_t bytes);
// Releases a block obtained from HeapAllocate; `bytes` must be its size.
void HeapRelease(void* block, std::size_t bytes);

// A block of the heap model, released when its owner goes. Moving hands the block over.
class HeapBlock {
 public:
  HeapBlock() = default;
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  HeapBlock& operator=(HeapBlock&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~HeapBlock() { Release(); }

  // Replaces what is held by a new block of `bytes`; false (holding nothing) when it does not
  // fit.
  bool Allocate(std::size_t bytes) {
    Release();
    data_ = HeapAllocate(bytes);
    if (data_) size_ = bytes;
    return data_ != nullptr;
  }
  void Release() {
    if (data_) HeapRelease(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  // Hands the block over to a plain pointer (a table that a record reaches), holding nothing
  // afterwards; Adopt takes such a block back, with the size it was allocated with.
  void* Detach() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }
  static HeapBlock Adopt(void* data, std::size_t bytes) {
    HeapBlock block;
    block.data_ = data;
    block.size_ = data ? bytes : 0;
    return block;
  }
  void* Data() const { return data_; }
  std::uint8_t* Bytes() const { return static_cast<std::uint8_t*>(data_); }
  std::size_t Size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// An object built in a block of the heap model; destroying the owner destroys the object and
// releases its block.
template <class T>
struct HeapDeleter {
  void operator()(T* object) const {
    object->~T();
    HeapRelease(object, sizeof(T));
  }
};
template <class T>
using HeapPtr = std::unique_ptr<T, HeapDeleter<T>>;

// Builds a T in a new block; null when the block does not fit.
template <class T, class... Args>
HeapPtr<T> HeapNew(Args&&... args) {
  void* block = HeapAllocate(sizeof(T));
  if (!block) return nullptr;
  return HeapPtr<T>(new (block) T(std::forward<Args>(args)...));
}

// `count` objects side by side in one block of the heap model, value-initialised; destroying
// the owner destroys them and releases the block. Moving hands the objects over.
template <class T>
class HeapArray {
 public:
  HeapArray() = default;
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  HeapArray(HeapArray&& other) noexcept
      : block_(std::move(other.block_)), count_(std::exchange(other.count_, 0)) {}
  HeapArray& operator=(HeapArray&& other) noexcept {
    if (this != &other) {
      Release();
      block_ = std::move(other.block_);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  ~HeapArray() { Release(); }

  // Replaces what is held by `count` new objects; false (holding nothing) when the block does
  // not fit.
  bool Allocate(std::size_t count) {
    Release();
    if (!block_.Allocate(count * sizeof(T))) return false;
    std::uninitialized_value_construct_n(Data(), count);
    count_ = count;
    return true;
  }
  void Release() {
    std::destroy_n(Data(), count_);
    count_ = 0;
    block_.Release();
  }
  T* Data() const { return static_cast<T*>(block_.Data()); }
  std::size_t Count() const { return count_; }
  T& operator[](std::size_t i) const { return Data()[i]; }
  T* begin() const { return Data(); }
  T* end() const { return Data() + count_; }

 private:
  HeapBlock block_;
  std::size_t count_ = 0;
};

// Blocks of one size carved one after another out of a region reserved for them, backed by
// huge pages where the system gives them, so that touching many blocks costs few address
// translations. The heap model counts every block as it counts those of HeapAllocate (the
// same budget, largest block and armed failures, released by HeapRelease); only where the
// memory comes from differs. A block released is not reused; the region goes as a whole with
// Unreserve, after every block in it was released. When the system refuses the region, or it
// is full, blocks come from the allocator as HeapAllocate's do. Under AddressSanitizer nothing
// is reserved, so that the allocator checks every block.
class HeapArena {
 public:
  HeapArena() = default;
  HeapArena(const HeapArena&) = delete;
  HeapArena& operator=(const HeapArena&) = delete;
  ~HeapArena() { Unreserve(); }
  // Room for `count` blocks of `bytes`; false (nothing reserved) when refused or when a region
  // is reserved already.
  bool Reserve(std::size_t bytes, std::size_t count);
  void Unreserve();
  void* Allocate(std::size_t bytes);
  bool Reserved() const { return begin_ != nullptr; }

 private:
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* next_ = nullptr;
  std::uint8_t* end_ = nullptr;
  void* mapping_ = nullptr;
  std::size_t mappingBytes_ = 0;
};

template <class T>
HeapPtr<T> HeapNewIn(HeapArena& arena) {
  void* block = arena.Allocate(sizeof(T));
  if (!block) return nullptr;
  return HeapPtr<T>(new (block) T());
}

// Tests shrink the budget and fail allocations through platform/heap_controls.h, which is
// part of the test-support library, not of the engine's.

}  // namespace tamblin::platform
