// Tree pages as searches read them: from the page buffer when it may hold a change of the
// page, else in place in a read-only mapping of the index file, in the page's disk form,
// without expanding it.
//
// A page is read from the mapping when the Fileblock's MapIndexPages is set, the buffer holds
// no page of the Fileblock that differs from the file (ChangedPages 0) or at least not this
// one, and the file's view covers the page (the view is grown when the file has grown past
// it). Clean buffered pages are byte for byte what the file holds, so which copy a search
// reads does not change its answer. The mapping reads nothing into the buffer: the buffer
// keeps the pages being changed, filled by the key changes' own descents.
//
// Anything else reads the page through the buffer: a page the buffer may hold changed, a
// page a batch wrote that waits in the held-back writes, a file the system would not map
// (MapRefused), a page number out of range, and a page whose read from the mapping failed
// (the SIGBUS guard), which the buffer's read then reports as the system sees it, and every
// page while the file services do not read in place (MapsInPlace): the fault-injecting table
// does only when a test asks it to.
#pragma once

#include <cstdint>

#include "engine/byte_order.h"
#include "engine/call_guard.h"
#include "engine/engine_file.h"
#include "engine/fileblock.h"
#include "engine/pending_writes.h"
#include "index/index_page.h"
#include "index/page_buffer.h"
#include "index/page_search.h"
#include "platform/file_services.h"

namespace tamblin {

// A page in its disk form (index/index_page.h), read where it lies; the same reads as
// ExpandedPageView. The item count must have been checked (1..62). A key length byte above the
// index's key length is damage: the key is read as the index's key length and the view
// remembers it (Damaged), for the caller to refuse the page.
class CompactPageView {
 public:
  CompactPageView(const std::uint8_t* bytes, int keyLength)
      : bytes_(bytes), itemLength_(ItemLength(keyLength)), keyLength_(keyLength) {}
  int Count() const { return Get16(bytes_ + PageHeader::ItemCountAt); }
  std::int32_t ChildOf(int i) const {
    return i == 0 ? Get32(bytes_ + PageHeader::LeftmostChildAt)
                  : Get32(Item(i) + PageItem::ChildAt);
  }
  RecordRef RefOf(int i) const { return Get32(Item(i) + PageItem::RefAt); }
  void KeyOf(int i, KeyString& key) const {
    key.Assign(Item(i) + PageItem::KeyTextAt, KeyLengthOf(i));
  }
  int Compare(const KeyString& key, RecordRef ref, int i, bool useRef) const {
    const std::uint8_t* item = Item(i);
    return CompareKeyText(key, item + PageItem::KeyTextAt, KeyLengthOf(i), ref,
                          Get32(item + PageItem::RefAt), useRef);
  }
  bool Damaged() const { return damaged_; }
  void Prefetch(int i) const { __builtin_prefetch(Item(i)); }

 private:
  const std::uint8_t* Item(int i) const {
    return bytes_ + PageHeader::EncodedLength + (i - 1) * itemLength_;
  }
  int KeyLengthOf(int i) const {
    int length = Item(i)[PageItem::KeyLengthAt];
    if (length <= keyLength_) return length;
    damaged_ = true;
    return keyLength_;
  }

  const std::uint8_t* bytes_;
  int itemLength_;
  int keyLength_;
  mutable bool damaged_ = false;
};

// Runs visit(page) on page p of index k, the page an ExpandedPageView of the buffered page or
// a CompactPageView of the mapped one; true when it succeeded. False with the code set: a read
// failure, or ConsistencyEndangered for a page no sound tree holds (empty, over-full, a key
// too long in an item the visit read) or one the visit answered false for. A visit of the
// mapping may be cut short by a failed read and run again on the buffer's copy, so it must
// only read the page and set what it found, and hold nothing that needs cleaning up.
template <typename Visit>
[[nodiscard]] bool VisitTreePage(FileblockRecord& fb, int k, std::int32_t p, Visit visit) {
  const SectionDescriptor& s = fb.Section(k);
  BufferSlot* buffered = nullptr;
  if (fb.MapIndexPages && p >= 1 && p <= s.SlotCount && platform::Files().MapsInPlace() &&
      !(fb.ChangedPages != 0 && (buffered = LookUpSlot(&fb, k, p)))) {
    const std::int32_t at = PagePosition(fb, k, p);
    // A page written into the held-back writes of a batch (engine/pending_writes.h) is not
    // in the file yet: it is read through the buffer, which reads it where it waits.
    const bool held = fb.IndexFile.Pending && fb.IndexFile.Pending->Overlaps(at, s.SlotLength);
    if (!held && MapCovers(fb.IndexFile, at, s.SlotLength)) {
      struct Context {
        Visit* Visitor;
        int KeyLength;
        bool Sound;
      } context{&visit, s.KeyLength, false};
      auto run = [](const std::uint8_t* bytes, void* c) {
        auto& context = *static_cast<Context*>(c);
        CompactPageView page(bytes, context.KeyLength);
        const int n = page.Count();
        context.Sound = n >= 1 && n <= PageSize && (*context.Visitor)(page) && !page.Damaged();
      };
      if (platform::Files().VisitMapped(fb.IndexFile.Handle, fb.IndexFile.View, at,
                                        static_cast<std::uint32_t>(s.SlotLength), run, &context)) {
        if (context.Sound) return true;
        SetError(ConsistencyEndangered);
        return false;
      }
    }
  }
  IndexPage* page = nullptr;
  if (buffered) page = UseSlot(buffered);
  else if (!GetPage(&fb, k, p, page)) return false;
  if (page->ItemCount != 0 && visit(ExpandedPageView(*page))) return true;
  SetError(ConsistencyEndangered);
  return false;
}

}  // namespace tamblin
