// The engine-wide cache of index pages: a ring of slots in least-recently-used order,
// shared by every open Fileblock, with a hash index so that finding a page does not walk
// the ring. Changed pages are written back when their slot is needed, at a flush, or (in
// save mode) at the end of every key operation, after their before-image is durable.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"
#include "index/index_journal.h"    // WhichPage, the marks of journaled pages
#include "index/index_lifecycle.h"  // BuildPageBuffer, ReleasePageBuffer, FlushIndexes, DropPages
#include "index/index_page.h"

namespace tamblin {

// The fields after Journaled fill what was padding, so a slot record costs what it always
// did and a given heap holds as many slots as before.
struct BufferSlot {
  BufferSlot* Next = nullptr;  // towards older slots; LruSlot->Next is the most recent
  BufferSlot* Prev = nullptr;  // towards newer slots
  Fileblock Owner = nullptr;   // null: the slot is free
  std::int32_t PageNumber = 0;
  std::int32_t DirtyAt = -1;   // place in the dirty list, -1 while clean
  IndexPage* Page = nullptr;
  KeyNumber Key = 0;
  bool Dirty = false;  // set and cleared only through SetDirty, which keeps the dirty list
  bool Journaled = false;
  std::uint32_t Stamp = 0;  // order of the last touch: owned slots' ring order is Stamp order
  BufferSlot* HashNext = nullptr;  // chain of the lookup table
};

struct PageBufferState {
  BufferSlot* LruSlot = nullptr;
  std::uint16_t BufferPages = 0;
};
extern PageBufferState PageBuffer;

// Heap cost of one buffer page and one slot record.
constexpr std::size_t PageMemory = sizeof(IndexPage);
constexpr std::size_t SlotMemory = sizeof(BufferSlot);

void TouchSlot(BufferSlot* slot);
void GatherFreeSlots();

// Each returns EngineOk; a failure leaves the file layer's or the allocator's code.
bool GetPage(Fileblock fb, int k, std::int32_t p, IndexPage*& page);
bool NewPage(Fileblock fb, std::int32_t& p, IndexPage*& page, int k);
void MarkDirty(IndexPage* page);
bool FreePage(IndexPage* page);
bool WritePage(IndexPage* page, bool keepCompact);
bool FlushPages(Fileblock fb, bool release);

// Slots owned by fb (for tests and the verifier).
int BufferedPages(Fileblock fb);
// The slot holding (fb, k, p), or null; does not touch the ring.
BufferSlot* FindSlot(Fileblock fb, int k, std::int32_t p);

}  // namespace tamblin
