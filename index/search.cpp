// Key search and sequential navigation.
//
// Every index keeps one position: the pages from the root down to the current entry, in
// the index's SectionDescriptor. Path[d - 1] describes depth d (1 = the root): above the
// deepest level its item index names the subtree the position lies in (0 = LeftmostChild),
// at the deepest level it is the current entry's item number. PathDepth 0 is the position
// none, which lies before the first and after the last entry at once.
//
// A search holds no page across a fetch, so it pins none (index/pinned_page.h): every step
// that moves to another level reads that level's page again by number, and takes what it
// needs of a page while it reads it (index/mapped_pages.h: clean pages straight from a mapping
// of the index file).
#include "index/keys.h"

#include "engine/fileblock.h"
#include "engine/slots.h"
#include "engine/call_guard.h"
#include "index/mapped_pages.h"
#include "index/page_search.h"
#include "index/search_internal.h"
#include "index/tree_pages.h"

namespace tamblin {

namespace {

PathEntry& Top(SectionDescriptor& s) { return s.Path[s.PathDepth - 1]; }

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

// What one step of a walk takes from a page: its item count, the child left of item
// childAt's successor, and the entry at item entryAt with the record of the entry after it in
// the walk's direction, which a caller walking the index reads after its next step (so it is
// sent for meanwhile). LastItem stands for the page's last item.
constexpr int LastItem = -1;
struct StepFacts {
  int Count = 0;
  std::int32_t Child = 0;
  KeyString Key;
  RecordRef Ref = 0;
  RecordRef Following = 0;  // 0: no further entry on the page
};

// Reads the facts of page p; `bound` is the path's item index on the page, which must fit
// it (a damaged tree otherwise).
bool ReadStep(FileblockRecord& fb, int k, std::int32_t p, int bound, int childAt, int entryAt,
              int direction, StepFacts& facts) {
  return VisitTreePage(fb, k, p, [&](const auto& page) {
    const int n = page.Count();
    if (bound > n) return false;
    const int entry = entryAt == LastItem ? n : entryAt;
    facts.Count = n;
    facts.Child = page.ChildOf(childAt == LastItem ? n : childAt);
    facts.Ref = facts.Following = 0;
    if (entry >= 1 && entry <= n) {
      page.KeyOf(entry, facts.Key);
      facts.Ref = page.RefOf(entry);
      const int next = entry + direction;
      if (next >= 1 && next <= n) facts.Following = page.RefOf(next);
    }
    return true;
  });
}

// Takes the entry the facts hold, and sends for the record after it.
void TakeEntry(FileblockRecord& fb, const StepFacts& facts, RecordRef& ref, KeyString& key) {
  key = facts.Key;
  ref = facts.Ref;
  if (facts.Following != 0) PrefetchRecord(fb, facts.Following);
}

// One step forwards from a valid position; from none to the first entry. A read failure
// leaves the position invalid, so the next call re-finds it from Key and Ref.
bool NextSteps(FileblockRecord& fb, int k, RecordRef& ref, KeyString& key) {
  SectionDescriptor& s = fb.Section(k);
  s.PositionValid = false;
  StepFacts last;
  // The deepest level's page: its next entry, and the subtree right of the current one.
  auto readTop = [&] {
    const int i = Top(s).Index;
    return ReadStep(fb, k, Top(s).Page, i, i, i + 1, 1, last);
  };
  std::int32_t page = s.RootPage;
  if (s.PathDepth != 0) {
    if (!readTop()) return false;
    page = last.Child;
  }
  // Down to the leftmost leaf of the subtree right of the current entry.
  while (page != 0) {
    if (!Push(s, page, 0) || !ReadStep(fb, k, page, 0, 0, 1, 1, last)) return false;
    page = last.Child;
  }
  if (s.PathDepth != 0) {
    // Up past the levels whose last item has been passed.
    while (s.PathDepth > 1 && Top(s).Index == last.Count) {
      s.PathDepth -= 1;
      if (!readTop()) return false;
    }
    if (Top(s).Index < last.Count) {
      Top(s).Index += 1;
      TakeEntry(fb, last, ref, key);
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
  StepFacts last;
  std::int32_t page = s.RootPage;
  if (s.PathDepth != 0) {
    const int i = Top(s).Index;
    if (i == 0) {
      SetError(ConsistencyEndangered);
      return false;
    }
    if (!ReadStep(fb, k, Top(s).Page, i, i - 1, i - 1, -1, last)) return false;
    Top(s).Index -= 1;
    page = last.Child;
  }
  // Down to the rightmost leaf of the subtree left of the current entry.
  while (page != 0) {
    if (!ReadStep(fb, k, page, 0, LastItem, LastItem, -1, last) || !Push(s, page, last.Count))
      return false;
    page = last.Child;
  }
  if (s.PathDepth != 0) {
    // Up past the levels entered through their LeftmostChild.
    while (s.PathDepth >= 2 && Top(s).Index == 0) {
      s.PathDepth -= 1;
      const int i = Top(s).Index;
      if (!ReadStep(fb, k, Top(s).Page, i, 0, i, -1, last)) return false;
    }
    if (Top(s).Index < 1) s.PathDepth = 0;
    else TakeEntry(fb, last, ref, key);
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
    StepFacts top;
    const int i = Top(s).Index;
    if (!ReadStep(fb, k, Top(s).Page, i, 0, i, 0, top)) return false;
    key = top.Key;
    ref = top.Ref;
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
    if (!Push(s, page, 0)) return PathSearch::Failed;
    PageSearch r;
    RecordRef hit = 0;
    std::int32_t child = 0;
    bool read = VisitTreePage(fb, k, page, [&](const auto& p) {
      r = SearchItems(p, key, ref, s.AllowDuplicates);
      if (r.Found) hit = p.RefOf(r.Item);
      else child = p.ChildOf(r.Smaller);
      return true;
    });
    if (!read) return PathSearch::Failed;
    if (r.Found) {
      found = true;
      ref = hit;
      PrefetchRecord(fb, hit);  // the caller of an exact search reads the record next
      Top(s).Index = static_cast<std::uint8_t>(r.Item);
    } else {
      Top(s).Index = static_cast<std::uint8_t>(r.Smaller);
      page = child;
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
