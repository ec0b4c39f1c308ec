// The page buffer.
//
// The ring and the choice of victims follow the classic scheme: the least recently used slot
// is reused, free slots are gathered at the least recently used end so that they go first.
// Two additions keep the cost independent of the buffer's size: a hash table finds the slot
// of a page without walking the ring, and while the free slots form one block at the least
// recently used end (the usual case) a freed slot is moved straight to the head of that
// block, which is where gathering all free slots would put it.
//
// A slot holding a page in use (pinned, see index/pinned_page.h) is passed over when a victim
// is chosen; the next older unpinned slot goes instead.
#include "index/page_buffer.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "engine/journal.h"
#include "engine/slots.h"
#include "engine/call_guard.h"
#include "index/index_header.h"
#include "platform/heap.h"

namespace tamblin {

PageBufferState PageBuffer;
PinEventCounts PinEvents;

// A heap yields as many pages as it always did only while a slot record keeps its size.
static_assert(sizeof(void*) != 8 || SlotMemory == 56);

namespace {

// The slot records, side by side in one heap block. Never destroyed, like the tables below.
platform::HeapArray<BufferSlot>& gSlots = *new platform::HeapArray<BufferSlot>;

// Never destroyed: Fileblocks are still closed by the termination chain after static destructors.
std::vector<BufferSlot*>& gBuckets = *new std::vector<BufferSlot*>;
std::size_t gMask = 0;
// Free slots: whether they are known to form one block at the LRU end, and the most
// recently used of them (null when there is none).
bool gFreeContiguous = true;
BufferSlot* gNewestFree = nullptr;
// The slot GetPage found or loaded last: a NextKey or PrevKey step that stays on its leaf
// asks for the same page again and finds it here without a hash lookup. Checked against the
// slot's current page on every use, so a slot reused since then is simply not a hit.
BufferSlot* gLastHit = nullptr;
// Compact page images on their way to and from the files.
std::uint8_t gScratch[MaxPageBytes];
// The slots marked since the marks were last cleared (some of them cleared or reused since),
// so that clearing them after every save-mode key operation does not walk the whole buffer.
// When more were marked than fit, ClearJournalMarks walks the buffer instead.
constexpr int JournaledRoom = 64;
BufferSlot* gJournaledSlots[JournaledRoom];
int gJournaledCount = 0;
bool gJournaledOverflow = false;

// The dirty slots in no particular order, so that a flush visits only them; each slot knows
// its place (DirtyAt). Reserved for every slot when the buffer is built, so it never grows.
std::vector<BufferSlot*>& gDirty = *new std::vector<BufferSlot*>;
std::vector<BufferSlot*>& gFlushOrder = *new std::vector<BufferSlot*>;
// Touch clock: every TouchSlot stamps its slot, so among owned slots the ring order is the
// order of stamps (gathering touches them in ring order, and nothing else moves an owned
// slot). A flush sorts its dirty slots by stamp instead of walking the ring.
std::uint32_t gClock = 0;

void SetDirty(BufferSlot* s, bool dirty) {
  if (dirty == s->Dirty) return;
  s->Dirty = dirty;
  if (dirty) {
    s->DirtyAt = static_cast<std::uint16_t>(gDirty.size());
    gDirty.push_back(s);
  } else {
    BufferSlot* last = gDirty.back();
    gDirty[s->DirtyAt] = last;
    last->DirtyAt = s->DirtyAt;
    gDirty.pop_back();
    s->DirtyAt = BufferSlot::NotDirty;
  }
}

// After 2^32 touches: number the slots again in ring order, least recently used first.
void RestampRing() {
  gClock = 0;
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Prev) s->Stamp = ++gClock;
}

void Stamp(BufferSlot* s) {
  if (gClock == UINT32_MAX) RestampRing();
  s->Stamp = ++gClock;
}

void ForgetJournaledSlots() {
  gJournaledCount = 0;
  gJournaledOverflow = false;
}

std::size_t Bucket(Fileblock fb, int k, std::int32_t p) {
  auto h = reinterpret_cast<std::uintptr_t>(fb) >> 4;
  h ^= static_cast<std::uintptr_t>(k) * 0x9E3779B1u;
  h ^= static_cast<std::uintptr_t>(static_cast<std::uint32_t>(p)) * 0x85EBCA77u;
  h ^= h >> 15;
  return h & gMask;
}

void HashInsert(BufferSlot* s) {
  std::size_t b = Bucket(s->Owner, s->Key, s->PageNumber);
  s->HashNext = gBuckets[b];
  gBuckets[b] = s;
}

void HashRemove(BufferSlot* s) {
  if (!s->Owner || gBuckets.empty()) return;
  for (BufferSlot** link = &gBuckets[Bucket(s->Owner, s->Key, s->PageNumber)]; *link;
       link = &(*link)->HashNext) {
    if (*link == s) {
      *link = s->HashNext;
      s->HashNext = nullptr;
      return;
    }
  }
}

// Forgets the slot's page, leaving the slot free where it stands in the ring.
void ForgetSlot(BufferSlot* s) {
  if (!s->Owner) return;
  HashRemove(s);
  s->Owner = nullptr;
  SetDirty(s, false);
  s->Journaled = false;
  gFreeContiguous = false;
}

void Unlink(BufferSlot* s) {
  s->Prev->Next = s->Next;
  s->Next->Prev = s->Prev;
}

// Inserts s so that, in Next order, it follows `newer` and precedes newer->Next.
void InsertAfter(BufferSlot* newer, BufferSlot* s) {
  BufferSlot* older = newer->Next;
  newer->Next = s;
  s->Prev = newer;
  s->Next = older;
  older->Prev = s;
}

// A victim is about to become owned: if it was the last free slot the free block is gone.
void TakeVictim(BufferSlot* victim) {
  if (victim == gNewestFree) gNewestFree = nullptr;
}

// Finds the newest free slot after a full gather.
void FindNewestFree() {
  gNewestFree = nullptr;
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages && !s->Owner; ++i) {
    gNewestFree = s;
    s = s->Prev;
  }
  gFreeContiguous = true;
}

// The slot a page that is not buffered goes into: the least recently used one that holds no
// page in use. Null when every slot does; the buffer then reuses no page and the fetch fails.
BufferSlot* ChooseVictim() {
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Prev) {
    if (s->Pins == 0) return s;
    ++PinEvents.PassedOver;
  }
  ++PinEvents.Refused;
  assert(!"every slot of the page buffer holds a page in use");
  SetError(EveryPagePinned);
  return nullptr;
}

// Clears a slot whose page failed to load or allocate, so it is never found as valid.
bool FailSlot(BufferSlot* s) {
  HashRemove(s);
  s->Owner = nullptr;
  SetDirty(s, false);
  s->Journaled = false;
  gFreeContiguous = false;
  return false;
}

}  // namespace

std::int32_t BuildPageBuffer(std::int32_t memoryToKeepFree) {
  PageBuffer.BufferPages = 0;
  PageBuffer.LruSlot = nullptr;
  std::size_t keep = memoryToKeepFree < 0 ? 0 : static_cast<std::size_t>(memoryToKeepFree);
  std::uint32_t target = 65535;
  if (keep >= (std::size_t{1} << 30)) {
    keep -= std::size_t{1} << 30;
    target = MaxHeight;
  }
  // The pages come a block each, the slot records after them in one block. A page is taken
  // only while its record still fits, the records of the pages before it counted as spent, so
  // a heap yields the pages it did when every record had a block of its own; the records'
  // block must also fit the largest free block.
  std::vector<platform::HeapPtr<IndexPage>> pages;
  std::size_t slotBytes = 0;  // the records of the pages taken so far
  auto largestAfterSlots = [&] {
    return std::min(platform::HeapFree() - slotBytes, platform::HeapLargestBlock());
  };
  while (pages.size() < target) {
    if (platform::HeapFree() < keep + slotBytes + PageMemory + SlotMemory) break;
    if (largestAfterSlots() < PageMemory) break;
    platform::HeapPtr<IndexPage> page = platform::HeapNew<IndexPage>();  // zero-filled
    if (!page) break;
    if (largestAfterSlots() < SlotMemory) break;
    if (platform::HeapLargestBlock() < slotBytes + SlotMemory) break;
    pages.push_back(std::move(page));
    slotBytes += SlotMemory;
  }
  auto built = static_cast<std::int32_t>(pages.size());
  if (built < MaxHeight || !gSlots.Allocate(pages.size())) {
    if (built >= MaxHeight) built = 0;  // no slot records: not one page is usable
    pages.clear();
    ReleasePageBuffer();
    SetError(BufferBelowMaxHeight);
    return built;
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    BufferSlot* slot = &gSlots[i];
    slot->Page = std::move(pages[i]);
    slot->Page->Slot = slot;
    if (!PageBuffer.LruSlot) {
      slot->Next = slot->Prev = slot;
      PageBuffer.LruSlot = slot;
    } else {
      InsertAfter(PageBuffer.LruSlot->Prev, slot);  // the second least recently used
    }
  }
  PageBuffer.BufferPages = static_cast<std::uint16_t>(built);
  std::size_t buckets = 16;
  while (buckets < 2u * static_cast<std::size_t>(built)) buckets <<= 1;
  gBuckets.assign(buckets, nullptr);
  gMask = buckets - 1;
  gFreeContiguous = true;
  gNewestFree = PageBuffer.LruSlot->Next;  // every slot is free
  gDirty.clear();
  gDirty.reserve(static_cast<std::size_t>(built));
  gFlushOrder.clear();
  gFlushOrder.reserve(static_cast<std::size_t>(built));
  RestampRing();
  return built;
}

void ReleasePageBuffer() {
  ForgetJournaledSlots();
  gSlots.Release();  // each slot record gives back its page
  PageBuffer.LruSlot = nullptr;
  PageBuffer.BufferPages = 0;
  gBuckets.clear();
  gBuckets.shrink_to_fit();
  gMask = 0;
  gNewestFree = nullptr;
  gFreeContiguous = true;
  gLastHit = nullptr;
  gDirty.clear();
  gDirty.shrink_to_fit();
  gFlushOrder.clear();
  gFlushOrder.shrink_to_fit();
}

void TouchSlot(BufferSlot* s) {
  BufferSlot*& lru = PageBuffer.LruSlot;
  Stamp(s);
  if (s == lru->Next) return;
  if (s == lru) {
    lru = lru->Prev;  // the ring turns: s becomes the most recent without moving
    return;
  }
  Unlink(s);
  InsertAfter(lru, s);
}

void GatherFreeSlots() {
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; s && i < PageBuffer.BufferPages; ++i) {
    BufferSlot* prev = s->Prev;
    if (s->Owner) TouchSlot(s);
    s = prev;
  }
  if (PageBuffer.LruSlot) FindNewestFree();
}

BufferedPage WhichPage(const IndexPage* page) {
  const BufferSlot& slot = *page->Slot;
  return {slot.Owner, slot.Key, slot.PageNumber};
}

void MarkAwaitingJournal(IndexPage* page) {
  BufferSlot* slot = page->Slot;
  if (!slot->Journaled) {
    if (gJournaledCount < JournaledRoom) gJournaledSlots[gJournaledCount++] = slot;
    else gJournaledOverflow = true;
  }
  slot->Journaled = true;
}

void ClearJournalMarks(Fileblock fb) {
  // Another Fileblock's marks stay: its batch may hold pages whose journal is not durable.
  int kept = 0;
  auto visit = [&](BufferSlot* s) {
    if (!s->Journaled) return;  // cleared or reused since it was listed
    if (!fb || s->Owner == fb) s->Journaled = false;
    else if (kept < JournaledRoom) gJournaledSlots[kept++] = s;
    else gJournaledOverflow = true;
  };
  if (gJournaledOverflow) {
    gJournaledOverflow = false;
    BufferSlot* s = PageBuffer.LruSlot;
    for (int i = 0; s && i < PageBuffer.BufferPages; ++i, s = s->Next) visit(s);
  } else {
    const int listed = gJournaledCount;
    for (int i = 0; i < listed; ++i) visit(gJournaledSlots[i]);
  }
  gJournaledCount = kept;
}

BufferSlot* FindSlot(Fileblock fb, int k, std::int32_t p) {
  if (gBuckets.empty()) return nullptr;
  for (BufferSlot* s = gBuckets[Bucket(fb, k, p)]; s; s = s->HashNext)
    if (s->PageNumber == p && s->Key == k && s->Owner == fb) return s;
  return nullptr;
}

int BufferedPages(Fileblock fb) {
  int n = 0;
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; s && i < PageBuffer.BufferPages; ++i, s = s->Next)
    if (s->Owner == fb) ++n;
  return n;
}

bool GetPage(Fileblock fb, int k, std::int32_t p, IndexPage*& page) {
  BufferSlot* found = gLastHit;
  if (!found || found->PageNumber != p || found->Key != k || found->Owner != fb)
    found = FindSlot(fb, k, p);
  if (found) {
    TouchSlot(found);
    gLastHit = found;
    page = found->Page.get();
    return true;
  }
  BufferSlot* victim = ChooseVictim();
  if (!victim) return false;
  if (victim->Dirty && !WritePage(victim->Page.get())) return FailSlot(victim);
  HashRemove(victim);
  victim->Owner = nullptr;
  TakeVictim(victim);
  SectionDescriptor& s = fb->Section(k);
  if (p < 1 || p > s.SlotCount) return SetError(ConsistencyEndangered), FailSlot(victim);
  ReadAt(fb->IndexFile, PagePosition(*fb, k, p), s.SlotLength, gScratch);
  if (!EngineOk) return FailSlot(victim);
  if (!ExpandPage(gScratch, s.KeyLength, *victim->Page)) return SetError(ConsistencyEndangered), FailSlot(victim);
  victim->Owner = fb;
  victim->PageNumber = p;
  victim->Key = static_cast<KeyNumber>(k);
  SetDirty(victim, false);
  HashInsert(victim);
  TouchSlot(victim);
  gLastHit = victim;
  page = victim->Page.get();
  return true;
}

bool NewPage(Fileblock fb, std::int32_t& p, IndexPage*& page, int k) {
  BufferSlot* victim = ChooseVictim();
  if (!victim) return false;
  if (victim->Dirty && !WritePage(victim->Page.get())) return FailSlot(victim);
  if (victim->Owner) {
    HashRemove(victim);
    victim->Owner = nullptr;
  }
  TakeVictim(victim);
  std::int32_t number = 0;
  if (!TakeSlot(*fb, k, number)) return FailSlot(victim);
  victim->Owner = fb;
  victim->PageNumber = number;
  victim->Key = static_cast<KeyNumber>(k);
  SetDirty(victim, false);
  HashInsert(victim);
  TouchSlot(victim);
  p = number;
  page = victim->Page.get();
  return true;
}

void MarkDirty(IndexPage* page) { SetDirty(page->Slot, true); }

bool FreePage(IndexPage* page) {
  BufferSlot* s = page->Slot;
  // The slot leaves the buffer even when its page could not be chained: the failure is
  // reported, and the page is lost to the index until a rebuild.
  const bool chained = ReleaseSlot(*s->Owner, s->Key, s->PageNumber);
  HashRemove(s);
  s->Owner = nullptr;
  SetDirty(s, false);
  if (!gFreeContiguous) {
    GatherFreeSlots();
  } else if (!gNewestFree) {
    // The only free slot: it becomes the least recently used.
    if (s != PageBuffer.LruSlot) {
      Unlink(s);
      InsertAfter(PageBuffer.LruSlot, s);
      PageBuffer.LruSlot = s;
    }
    gNewestFree = s;
  } else {
    // Joins the free block at its most recent end, keeping the owned slots' order.
    Unlink(s);
    InsertAfter(gNewestFree->Prev, s);
    gNewestFree = s;
  }
  return chained;
}

bool WritePage(IndexPage* page) {
  BufferSlot* slot = page->Slot;
  FileblockRecord& fb = *slot->Owner;
  // No page reaches the index file before its before-image is durable; the commit clears
  // the marks of fb's pages.
  if (fb.SaveMode && slot->Journaled && !CommitJournal(fb)) return false;
  SetDirty(slot, false);
  int keyLength = fb.Section(slot->Key).KeyLength;
  std::int32_t used = CompactPage(*page, keyLength, gScratch);
  WriteAt(fb.IndexFile, PagePosition(fb, slot->Key, slot->PageNumber), used, gScratch);
  // The page is not written again: outside save mode only a rebuild mends the index.
  if (!EngineOk && !fb.SaveMode) fb.RebuildNeeded = true;
  return EngineOk;
}

bool FlushPages(Fileblock fb, bool release) {
  ClearStatus();
  if (!release) {
    // Only the dirty pages, least recently used first, as a walk of the ring would meet them.
    gFlushOrder.clear();
    for (BufferSlot* d : gDirty)
      if (d->Owner == fb) gFlushOrder.push_back(d);
    std::sort(gFlushOrder.begin(), gFlushOrder.end(),
              [](const BufferSlot* a, const BufferSlot* b) { return a->Stamp < b->Stamp; });
    for (BufferSlot* d : gFlushOrder)
      if (d->Dirty && !WritePage(d->Page.get())) break;
    return EngineOk;
  }
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; s && i < PageBuffer.BufferPages; ++i) {
    BufferSlot* prev = s->Prev;
    if (s->Owner == fb) {
      if (s->Dirty && !WritePage(s->Page.get())) break;
      if (release) ForgetSlot(s);
    }
    s = prev;
  }
  if (release && EngineOk) GatherFreeSlots();
  return EngineOk;
}

bool FlushIndexes(Fileblock fb, bool release) {
  if (!FlushPages(fb, release)) return false;
  for (int k = 1; k <= fb->IndexCount; ++k) {
    SectionDescriptor& s = fb->Section(k);
    if (!s.HeaderChanged) continue;
    s.HeaderChanged = false;
    s.HeaderWritten = true;
    WriteIndexHeader(*fb, k);
    if (!EngineOk) {
      if (!fb->SaveMode) fb->RebuildNeeded = true;
      return false;
    }
  }
  return true;
}

void DropPages(Fileblock fb) {
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; s && i < PageBuffer.BufferPages; ++i, s = s->Next)
    if (s->Owner == fb) ForgetSlot(s);
}

}  // namespace tamblin
