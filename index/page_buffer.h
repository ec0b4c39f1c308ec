// The engine-wide cache of index pages: a ring of slots in least-recently-used order,
// shared by every open Fileblock, with a hash index so that finding a page does not walk
// the ring. Changed pages are written back when their slot is needed, at a flush, or (in
// save mode) at the end of every key operation, after their before-image is durable.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/error_codes.h"
#include "engine/fileblock.h"
#include "index/index_journal.h"    // WhichPage, the marks of journaled pages
#include "index/index_lifecycle.h"  // BuildPageBuffer, ReleasePageBuffer, FlushIndexes, DropPages
#include "index/index_page.h"
#include "platform/heap.h"

namespace tamblin {

// The fields after Journaled fill what would be padding: a slot record stays at 56 bytes on a
// 64-bit system, which fixes how many slots a given heap holds.
struct BufferSlot {
  BufferSlot* Next = nullptr;  // towards older slots; LruSlot->Next is the most recent
  BufferSlot* Prev = nullptr;  // towards newer slots
  Fileblock Owner = nullptr;   // null: the slot is free
  std::int32_t PageNumber = 0;
  static constexpr std::uint16_t NotDirty = 0xFFFF;  // the buffer holds at most 65,535 slots
  std::uint16_t DirtyAt = NotDirty;  // place in the dirty list, NotDirty while clean
  std::uint16_t Pins = 0;            // page references held (PinnedPage): no victim while > 0
  platform::HeapPtr<IndexPage> Page;  // the slot's page, in a heap block of its own
  KeyNumber Key = 0;
  bool Dirty = false;  // set and cleared only through SetDirty, which keeps the dirty list
  bool Journaled = false;
  std::uint32_t Stamp = 0;  // order of the last touch: owned slots' ring order is Stamp order
  BufferSlot* HashNext = nullptr;  // chain of the lookup table
};

// The buffer's whole state. Never destroyed: Fileblocks are still closed by the termination
// chain after static destructors.
struct PageBufferState {
  BufferSlot* LruSlot = nullptr;
  std::uint16_t BufferPages = 0;

  // The slot records, side by side in one heap block; the pages in a region of their own when
  // there are enough of them to fill huge pages.
  platform::HeapArray<BufferSlot> Slots;
  platform::HeapArena Pages;
  // The lookup table: chains of slots by (Fileblock, index, page); Mask is its size - 1.
  std::vector<BufferSlot*> Buckets;
  std::size_t Mask = 0;
  // Free slots: whether they are known to form one block at the LRU end, and the most
  // recently used of them (null when there is none).
  bool FreeContiguous = true;
  BufferSlot* NewestFree = nullptr;
  // The slot GetPage found or loaded last: a NextKey or PrevKey step that stays on its leaf
  // asks for the same page again and finds it here without a hash lookup. Checked against
  // the slot's current page on every use, so a slot reused since then is simply not a hit.
  BufferSlot* LastHit = nullptr;
  // Compact page images on their way to and from the files.
  std::uint8_t Scratch[MaxPageBytes] = {};
  // The slots marked since the marks were last cleared (some of them cleared or reused
  // since), so that clearing them after every save-mode key operation does not walk the whole
  // buffer. When more were marked than fit, ClearJournalMarks walks the buffer instead.
  static constexpr int JournaledRoom = 64;
  BufferSlot* JournaledSlots[JournaledRoom] = {};
  int JournaledCount = 0;
  bool JournaledOverflow = false;
  // The dirty slots in no particular order, so that a flush visits only them; each slot knows
  // its place (DirtyAt). Reserved for every slot when the buffer is built, so it never grows.
  std::vector<BufferSlot*> Dirty;
  std::vector<BufferSlot*> FlushOrder;
  // Touch counter: every TouchSlot stamps its slot, so among owned slots the ring order is the
  // order of stamps (gathering touches them in ring order, and nothing else moves an owned
  // slot). A flush sorts its dirty slots by stamp instead of walking the ring.
  std::uint32_t TouchCount = 0;
};
extern PageBufferState& PageBuffer;

// Heap cost of one buffer page and one slot record. The slot records lie side by side in one
// block, so that the ring and the lookup walk a compact array; the pages have a block each.
constexpr std::size_t PageMemory = sizeof(IndexPage);
constexpr std::size_t SlotMemory = sizeof(BufferSlot);

// What pins did to the choice of victims: slots passed over because they were pinned, and
// fetches refused because every slot was (the buffer then reuses no page; EveryPagePinned).
struct PinEventCounts {
  std::uint64_t PassedOver = 0;
  std::uint64_t Refused = 0;
};
extern PinEventCounts PinEvents;
// The code of a fetch refused because every slot holds a page in use: the buffer is too small
// for what the operation holds at once.
constexpr ErrorCode EveryPagePinned = BufferBelowMaxHeight;

void TouchSlot(BufferSlot* slot);
void GatherFreeSlots();

// Each returns EngineOk; a failure leaves the file layer's or the allocator's code. A page
// pointer stays valid until the buffer chooses its slot as a victim: a caller that fetches
// other pages while it uses one holds it as a PinnedPage (index/pinned_page.h).
[[nodiscard]] bool GetPage(Fileblock fb, int k, std::int32_t p, IndexPage*& page);
[[nodiscard]] bool NewPage(Fileblock fb, std::int32_t& p, IndexPage*& page, int k);
void MarkDirty(IndexPage* page);
[[nodiscard]] bool FreePage(IndexPage* page);
[[nodiscard]] bool WritePage(IndexPage* page);
bool FlushPages(Fileblock fb, bool release);

// The slot holding (fb, k, p), or null, looked up as GetPage does (the last hit first); and
// a found slot's page handed out as GetPage hands it out (the slot touched).
BufferSlot* LookUpSlot(Fileblock fb, int k, std::int32_t p);
IndexPage* UseSlot(BufferSlot* slot);

// Slots owned by fb (for tests and the verifier).
int BufferedPages(Fileblock fb);
// The slot holding (fb, k, p), or null; does not touch the ring.
BufferSlot* FindSlot(Fileblock fb, int k, std::int32_t p);

}  // namespace tamblin
