// Key search and sequential navigation.
//
// Every index keeps one position: the pages from the root down to the current entry, in
// the index's SectionDescriptor. Path[d - 1] describes depth d (1 = the root): above the
// deepest level its item index names the subtree the position lies in (0 = LeftmostChild),
// at the deepest level it is the current entry's item number. PathDepth 0 is the position
// none, which lies before the first and after the last entry at once.
//
// A search holds no page across a fetch, so it pins none (index/pinned_page.h): every step
// that moves to another level fetches that level's page again by number.
#include "index/keys.h"

#include "engine/fileblock.h"
#include "engine/slots.h"
#include "engine/call_guard.h"
#include "index/page_buffer.h"
#include "index/page_search.h"
#include "index/search_internal.h"
#include "index/tree_pages.h"

namespace tamblin {

namespace {


PathEntry& Top(SectionDescriptor& s) { return s.Path[s.PathDepth - 1]; }

bool Fetch(FileblockRecord& fb, int k, std::int32_t p, IndexPage*& page) {
  return FetchTreePage(fb, k, p, page);
}

// Fetches the page of the deepest path level and checks that its item index fits it.
bool FetchTop(FileblockRecord& fb, int k, IndexPage*& page) {
  SectionDescriptor& s = fb.Section(k);
  if (!Fetch(fb, k, Top(s).Page, page)) return false;
  if (Top(s).Index > page->ItemCount) {
    SetError(ConsistencyEndangered);
    return false;
  }
  return true;
}

// Adds a level below the deepest one; a damaged file with a deeper tree than the path can
// hold ends in an error instead of running past the path.
bool Push(SectionDescriptor& s, std::int32_t page, int index) {
  if (s.PathDepth >= MaxHeight) {
    SetError(ConsistencyEndangered);
    return false;
  }
  s.PathDepth += 1;
  Top(s) = {page, static_cast<std::uint8_t>(index)};
  return true;
}

void TakeEntry(const IndexPage& page, int i, RecordRef& ref, KeyString& key) {
  key = page.Item(i).Key;
  ref = page.Item(i).Ref;
}

// The record of the entry a further step in that direction on the same page would take: a
// caller walking the index reads it after its next step, and meanwhile it is on its way.
void Prefetch(FileblockRecord& fb, const IndexPage& page, int i, int direction = 1) {
  int next = i + direction;
  if (next >= 1 && next <= page.ItemCount) PrefetchRecord(fb, page.Item(next).Ref);
}

// One step forwards from a valid position; from none to the first entry. A read failure
// leaves the position invalid, so the next call re-finds it from Key and Ref.
bool NextSteps(FileblockRecord& fb, int k, RecordRef& ref, KeyString& key) {
  SectionDescriptor& s = fb.Section(k);
  s.PositionValid = false;
  IndexPage* last = nullptr;
  std::int32_t page = s.RootPage;
  if (s.PathDepth != 0) {
    if (!FetchTop(fb, k, last)) return false;
    page = last->ChildOf(Top(s).Index);
  }
  // Down to the leftmost leaf of the subtree right of the current entry.
  while (page != 0) {
    if (!Push(s, page, 0) || !Fetch(fb, k, page, last)) return false;
    page = last->LeftmostChild;
  }
  if (s.PathDepth != 0) {
    // Up past the levels whose last item has been passed.
    while (s.PathDepth > 1 && Top(s).Index == last->ItemCount) {
      s.PathDepth -= 1;
      if (!FetchTop(fb, k, last)) return false;
    }
    if (Top(s).Index < last->ItemCount) {
      Top(s).Index += 1;
      TakeEntry(*last, Top(s).Index, ref, key);
      Prefetch(fb, *last, Top(s).Index);
    } else {
      s.PathDepth = 0;
    }
  }
  s.PositionValid = true;
  if (s.PathDepth == 0) SetError(NoLargerKey);
  return s.PathDepth != 0;
}

// One step backwards from a valid position; from none to the last entry.
bool PrevSteps(FileblockRecord& fb, int k, RecordRef& ref, KeyString& key) {
  SectionDescriptor& s = fb.Section(k);
  s.PositionValid = false;
  IndexPage* last = nullptr;
  std::int32_t page = s.RootPage;
  if (s.PathDepth != 0) {
    if (!FetchTop(fb, k, last)) return false;
    if (Top(s).Index == 0) {
      SetError(ConsistencyEndangered);
      return false;
    }
    Top(s).Index -= 1;
    page = last->ChildOf(Top(s).Index);
  }
  // Down to the rightmost leaf of the subtree left of the current entry.
  while (page != 0) {
    if (!Fetch(fb, k, page, last) || !Push(s, page, last->ItemCount)) return false;
    page = last->ChildOf(last->ItemCount);
  }
  if (s.PathDepth != 0) {
    // Up past the levels entered through their LeftmostChild.
    while (s.PathDepth >= 2 && Top(s).Index == 0) {
      s.PathDepth -= 1;
      if (!FetchTop(fb, k, last)) return false;
    }
    if (Top(s).Index < 1) {
      s.PathDepth = 0;
    } else {
      TakeEntry(*last, Top(s).Index, ref, key);
      Prefetch(fb, *last, Top(s).Index, -1);
    }
  }
  s.PositionValid = true;
  if (s.PathDepth == 0) SetError(NoSmallerKey);
  return s.PathDepth != 0;
}

// The body of FindKeyAndRef, shared with PrevKey's re-finding of a lost position.
bool FindEntry(FileblockRecord& fb, int k, RecordRef& ref, KeyString& key, std::int16_t direction) {
  RecordRef found = ref;
  switch (FindPath(fb, k, found, key)) {
    case PathSearch::Found: ref = found; return true;
    case PathSearch::Failed: return false;
    case PathSearch::Missing: break;
  }
  ClearStatus();  // the miss starts the step with a fresh system-call record
  if (direction > 0) return NextSteps(fb, k, ref, key);
  if (direction < 0) {
    SectionDescriptor& s = fb.Section(k);
    if (s.PathDepth == 0) {
      SetError(NoSmallerKey);
      return false;
    }
    IndexPage* page = nullptr;
    if (!FetchTop(fb, k, page)) return false;
    TakeEntry(*page, Top(s).Index, ref, key);
    return true;
  }
  SetError(NoMatchingEntry);
  return false;
}

void EnterKeyRead(Fileblock fb, KeyNumber k) { EnterKeyCall(fb, k, ReqReads); }

}  // namespace

PathSearch FindPath(FileblockRecord& fb, int k, RecordRef& ref, const KeyString& key) {
  SectionDescriptor& s = fb.Section(k);
  s.PositionValid = false;
  s.PathDepth = 0;
  bool found = false;
  std::int32_t page = s.RootPage;
  while (page != 0 && !found) {
    IndexPage* p = nullptr;
    if (!Push(s, page, 0) || !Fetch(fb, k, page, p)) return PathSearch::Failed;
    PageSearch r = SearchPage(*p, key, ref, s.AllowDuplicates);
    if (r.Found) {
      found = true;
      ref = p->Item(r.Item).Ref;
      Top(s).Index = static_cast<std::uint8_t>(r.Item);
    } else {
      Top(s).Index = static_cast<std::uint8_t>(r.Smaller);
      page = p->ChildOf(r.Smaller);
    }
  }
  // On a miss, climb to the greatest smaller entry: the deepest level with smaller items.
  if (!found)
    while (s.PathDepth > 0 && Top(s).Index == 0) s.PathDepth -= 1;
  s.PositionValid = true;
  return found ? PathSearch::Found : PathSearch::Missing;
}

void ResetPosition(FileblockRecord& fb, int k) {
  SectionDescriptor& s = fb.Section(k);
  s.PathDepth = 0;
  s.PositionValid = true;
}

namespace {

// The frame of NextKey and PrevKey: the position none stays none whatever happened to the
// index meanwhile; a position lost to changes of the index is refused (`notAllowed`) unless
// the index allows sequential steps, and then found again by `refind`, which answers whether
// to `step` on from where it left the position.
template <typename Refind, typename Step>
void SequentialStep(Fileblock fb, KeyNumber k, KeyString& key, ErrorCode notAllowed,
                    Refind refind, Step step) {
  EnterKeyRead(fb, k);
  key = CutKey(key);
  if (EngineOk) {
    SectionDescriptor& s = fb->Section(k);
    if (s.PathDepth == 0) ResetPosition(*fb, k);
    bool go = true;
    if (!s.PositionValid) {
      if (!s.SequentialAllowed) {
        SetError(notAllowed);
        go = false;
      } else {
        go = refind();
      }
    }
    if (go) step();
  }
  LeaveCall(fb);
}

}  // namespace

void NextKey(Fileblock fb, KeyNumber k, RecordRef& ref, KeyString& key) {
  // Re-finds the entry last returned (it may have been deleted: then the greatest smaller
  // entry) and steps on from there.
  auto refind = [&] {
    RecordRef r = ref;
    switch (FindPath(*fb, k, r, key)) {
      case PathSearch::Found: return true;
      case PathSearch::Missing: ClearStatus(); return true;
      case PathSearch::Failed: return false;
    }
    return false;
  };
  SequentialStep(fb, k, key, NextNotAllowed, refind, [&] { NextSteps(*fb, k, ref, key); });
}

void PrevKey(Fileblock fb, KeyNumber k, RecordRef& ref, KeyString& key) {
  // Re-finds the entry last returned and steps back from it; when it is gone, the greatest
  // smaller entry is the answer itself.
  auto refind = [&] {
    RecordRef r = ref;
    KeyString found = key;
    if (FindEntry(*fb, k, r, found, 0)) return true;
    if (EngineError == NoMatchingEntry) {
      ClearStatus();
      FindEntry(*fb, k, ref, key, -1);
    }
    return false;
  };
  SequentialStep(fb, k, key, PrevNotAllowed, refind, [&] { PrevSteps(*fb, k, ref, key); });
}

void SearchKey(Fileblock fb, KeyNumber k, RecordRef& ref, KeyString& key) {
  EnterKeyRead(fb, k);
  key = CutKey(key);
  if (EngineOk) {
    ref = 0;
    RecordRef found = 0;
    switch (FindPath(*fb, k, found, key)) {
      case PathSearch::Found: ref = found; break;
      case PathSearch::Failed: break;
      case PathSearch::Missing:
        ClearStatus();
        NextSteps(*fb, k, ref, key);
        break;
    }
    // Nothing at or after the key, in whatever words the step said it.
    if (!EngineOk && EngineError >= NotFoundFirst && EngineError <= NotFoundLast)
      SetError(NothingFromKey);
  }
  LeaveCall(fb);
}

void FindKeyAndRef(Fileblock fb, KeyNumber k, RecordRef& ref, KeyString& key,
                   std::int16_t direction) {
  EnterKeyRead(fb, k);
  key = CutKey(key);
  if (EngineOk) FindEntry(*fb, k, ref, key, direction);
  LeaveCall(fb);
}

}  // namespace tamblin
