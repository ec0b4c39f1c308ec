// The page buffer.
//
// The slots form a ring in least-recently-used order: the least recently used slot is reused
// first, and free slots are gathered at the least recently used end so that they go first.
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

PageBufferState& PageBuffer = *new PageBufferState;
PinEventCounts PinEvents;

// How many pages a heap yields depends on the slot record's size: it must not change.
static_assert(sizeof(void*) != 8 || SlotMemory == 56);

namespace {

// The slot's owner counts its dirty slots (ChangedPages), so the slot must be owned here.
void SetDirty(BufferSlot* s, bool dirty) {
  if (dirty == s->Dirty) return;
  assert(s->Owner);
  s->Dirty = dirty;
  s->Owner->ChangedPages += dirty ? 1 : -1;
  if (dirty) {
    s->DirtyAt = static_cast<std::uint16_t>(PageBuffer.Dirty.size());
    PageBuffer.Dirty.push_back(s);
  } else {
    BufferSlot* last = PageBuffer.Dirty.back();
    PageBuffer.Dirty[s->DirtyAt] = last;
    last->DirtyAt = s->DirtyAt;
    PageBuffer.Dirty.pop_back();
    s->DirtyAt = BufferSlot::NotDirty;
  }
}

// After 2^32 touches: number the slots again in ring order, least recently used first.
void RestampRing() {
  PageBuffer.TouchCount = 0;
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Prev) s->Stamp = ++PageBuffer.TouchCount;
}

void Stamp(BufferSlot* s) {
  if (PageBuffer.TouchCount == UINT32_MAX) RestampRing();
  s->Stamp = ++PageBuffer.TouchCount;
}

// Lists a marked slot at place `count`, or notes that the list overflowed.
void ListJournaled(BufferSlot* s, int& count) {
  if (count < PageBuffer.JournaledRoom) PageBuffer.JournaledSlots[count++] = s;
  else PageBuffer.JournaledOverflow = true;
}

void ForgetJournaledSlots() {
  PageBuffer.JournaledCount = 0;
  PageBuffer.JournaledOverflow = false;
}

std::size_t Bucket(Fileblock fb, int k, std::int32_t p) {
  auto h = reinterpret_cast<std::uintptr_t>(fb) >> 4;
  h ^= static_cast<std::uintptr_t>(k) * 0x9E3779B1u;
  h ^= static_cast<std::uintptr_t>(static_cast<std::uint32_t>(p)) * 0x85EBCA77u;
  h ^= h >> 15;
  return h & PageBuffer.Mask;
}

void HashInsert(BufferSlot* s) {
  std::size_t b = Bucket(s->Owner, s->Key, s->PageNumber);
  s->HashNext = PageBuffer.Buckets[b];
  PageBuffer.Buckets[b] = s;
}

void HashRemove(BufferSlot* s) {
  if (!s->Owner || PageBuffer.Buckets.empty()) return;
  for (BufferSlot** link = &PageBuffer.Buckets[Bucket(s->Owner, s->Key, s->PageNumber)]; *link;
       link = &(*link)->HashNext) {
    if (*link == s) {
      *link = s->HashNext;
      s->HashNext = nullptr;
      return;
    }
  }
}

// Leaves the slot free and clean where it stands in the ring.
void ClearSlot(BufferSlot* s) {
  SetDirty(s, false);
  HashRemove(s);
  s->Owner = nullptr;
  s->Journaled = false;
  PageBuffer.FreeContiguous = false;
}

// Forgets the slot's page, if it holds one.
void ForgetSlot(BufferSlot* s) {
  if (s->Owner) ClearSlot(s);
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
  if (victim == PageBuffer.NewestFree) PageBuffer.NewestFree = nullptr;
}

// Finds the newest free slot after a full gather.
void FindNewestFree() {
  PageBuffer.NewestFree = nullptr;
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages && !s->Owner; ++i) {
    PageBuffer.NewestFree = s;
    s = s->Prev;
  }
  PageBuffer.FreeContiguous = true;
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
  ClearSlot(s);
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
  // Pages fetched one after another lie anywhere in the buffer: in a region backed by huge
  // pages they cost few address translations. Worth it only for a buffer of several huge
  // pages (4 MiB).
  const std::size_t most =
      std::min<std::size_t>(target, platform::HeapFree() / (PageMemory + SlotMemory));
  if (most * PageMemory >= (std::size_t{4} << 20)) PageBuffer.Pages.Reserve(PageMemory, most);
  auto largestAfterSlots = [&] {
    return std::min(platform::HeapFree() - slotBytes, platform::HeapLargestBlock());
  };
  while (pages.size() < target) {
    if (platform::HeapFree() < keep + slotBytes + PageMemory + SlotMemory) break;
    if (largestAfterSlots() < PageMemory) break;
    // zero-filled
    platform::HeapPtr<IndexPage> page = platform::HeapNewIn<IndexPage>(PageBuffer.Pages);
    if (!page) break;
    if (largestAfterSlots() < SlotMemory) break;
    if (platform::HeapLargestBlock() < slotBytes + SlotMemory) break;
    pages.push_back(std::move(page));
    slotBytes += SlotMemory;
  }
  auto built = static_cast<std::int32_t>(pages.size());
  if (built < MaxHeight || !PageBuffer.Slots.Allocate(pages.size())) {
    if (built >= MaxHeight) built = 0;  // no slot records: not one page is usable
    pages.clear();
    ReleasePageBuffer();
    SetError(BufferBelowMaxHeight);
    return built;
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    BufferSlot* slot = &PageBuffer.Slots[i];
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
  PageBuffer.Buckets.assign(buckets, nullptr);
  PageBuffer.Mask = buckets - 1;
  PageBuffer.FreeContiguous = true;
  PageBuffer.NewestFree = PageBuffer.LruSlot->Next;  // every slot is free
  PageBuffer.Dirty.clear();
  PageBuffer.Dirty.reserve(static_cast<std::size_t>(built));
  PageBuffer.FlushOrder.clear();
  PageBuffer.FlushOrder.reserve(static_cast<std::size_t>(built));
  RestampRing();
  return built;
}

void ReleasePageBuffer() {
  ForgetJournaledSlots();
  PageBuffer.Slots.Release();  // each slot record gives back its page
  PageBuffer.Pages.Unreserve();
  PageBuffer.LruSlot = nullptr;
  PageBuffer.BufferPages = 0;
  PageBuffer.Buckets.clear();
  PageBuffer.Buckets.shrink_to_fit();
  PageBuffer.Mask = 0;
  PageBuffer.NewestFree = nullptr;
  PageBuffer.FreeContiguous = true;
  PageBuffer.LastHit = nullptr;
  PageBuffer.Dirty.clear();
  PageBuffer.Dirty.shrink_to_fit();
  PageBuffer.FlushOrder.clear();
  PageBuffer.FlushOrder.shrink_to_fit();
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
    ListJournaled(slot, PageBuffer.JournaledCount);
  }
  slot->Journaled = true;
}

void ClearJournalMarks(Fileblock fb) {
  // Another Fileblock's marks stay: its batch may hold pages whose journal is not durable.
  int kept = 0;
  auto visit = [&](BufferSlot* s) {
    if (!s->Journaled) return;  // cleared or reused since it was listed
    if (!fb || s->Owner == fb) s->Journaled = false;
    else ListJournaled(s, kept);
  };
  if (PageBuffer.JournaledOverflow) {
    PageBuffer.JournaledOverflow = false;
    BufferSlot* s = PageBuffer.LruSlot;
    for (int i = 0; s && i < PageBuffer.BufferPages; ++i, s = s->Next) visit(s);
  } else {
    const int listed = PageBuffer.JournaledCount;
    for (int i = 0; i < listed; ++i) visit(PageBuffer.JournaledSlots[i]);
  }
  PageBuffer.JournaledCount = kept;
}

BufferSlot* FindSlot(Fileblock fb, int k, std::int32_t p) {
  if (PageBuffer.Buckets.empty()) return nullptr;
  for (BufferSlot* s = PageBuffer.Buckets[Bucket(fb, k, p)]; s; s = s->HashNext)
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

BufferSlot* LookUpSlot(Fileblock fb, int k, std::int32_t p) {
  BufferSlot* last = PageBuffer.LastHit;
  if (last && last->PageNumber == p && last->Key == k && last->Owner == fb) return last;
  return FindSlot(fb, k, p);
}

IndexPage* UseSlot(BufferSlot* slot) {
  TouchSlot(slot);
  PageBuffer.LastHit = slot;
  return slot->Page.get();
}

bool GetPage(Fileblock fb, int k, std::int32_t p, IndexPage*& page) {
  if (BufferSlot* found = LookUpSlot(fb, k, p)) {
    page = UseSlot(found);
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
  ReadAt(fb->IndexFile, PagePosition(*fb, k, p), s.SlotLength, PageBuffer.Scratch);
  if (!EngineOk) return FailSlot(victim);
  if (!ExpandPage(PageBuffer.Scratch, s.KeyLength, *victim->Page))
    return SetError(ConsistencyEndangered), FailSlot(victim);
  victim->Owner = fb;
  victim->PageNumber = p;
  victim->Key = static_cast<KeyNumber>(k);
  HashInsert(victim);
  TouchSlot(victim);
  PageBuffer.LastHit = victim;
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
  SetDirty(s, false);
  HashRemove(s);
  s->Owner = nullptr;
  if (!PageBuffer.FreeContiguous) {
    GatherFreeSlots();
  } else if (!PageBuffer.NewestFree) {
    // The only free slot: it becomes the least recently used.
    if (s != PageBuffer.LruSlot) {
      Unlink(s);
      InsertAfter(PageBuffer.LruSlot, s);
      PageBuffer.LruSlot = s;
    }
    PageBuffer.NewestFree = s;
  } else {
    // Joins the free block at its most recent end, keeping the owned slots' order.
    Unlink(s);
    InsertAfter(PageBuffer.NewestFree->Prev, s);
    PageBuffer.NewestFree = s;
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
  std::int32_t used = CompactPage(*page, keyLength, PageBuffer.Scratch);
  WriteAt(fb.IndexFile, PagePosition(fb, slot->Key, slot->PageNumber), used, PageBuffer.Scratch);
  if (EngineOk) return true;
  // The page is not written again: outside save mode only a rebuild mends the index. The
  // buffered page stays unlike the file, so searches keep looking in the buffer first.
  fb.ChangedPages += 1;
  if (!fb.SaveMode) fb.RebuildNeeded = true;
  return false;
}

bool FlushPages(Fileblock fb, bool release) {
  ClearStatus();
  if (!release) {
    // Only the dirty pages, least recently used first, as a walk of the ring would meet them.
    PageBuffer.FlushOrder.clear();
    for (BufferSlot* d : PageBuffer.Dirty)
      if (d->Owner == fb) PageBuffer.FlushOrder.push_back(d);
    std::sort(PageBuffer.FlushOrder.begin(), PageBuffer.FlushOrder.end(),
              [](const BufferSlot* a, const BufferSlot* b) { return a->Stamp < b->Stamp; });
    for (BufferSlot* d : PageBuffer.FlushOrder)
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

void DropCachedIndex(Fileblock fb, int k) {
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; s && i < PageBuffer.BufferPages; ++i, s = s->Next)
    if (s->Owner == fb && s->Key == k) ForgetSlot(s);
  fb->Section(k).PositionValid = false;
}

}  // namespace tamblin
