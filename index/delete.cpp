// Key deletion.
//
// An entry in a leaf is removed in place; one in an interior page is replaced by its
// predecessor, the greatest entry of the subtree to its left, taken from a leaf. A page
// left with fewer than 31 items is repaired by its parent's level: it borrows from one
// neighbour (the right sibling, or the left one for the last child) so that both end even,
// or, when the neighbour has nothing to spare, the two are merged and the separator comes
// down. A root left without items is removed and the tree becomes one level lower.
//
// A level holds no page while the levels below it work: it fetches its pages again by number
// afterwards. So a change holds at most three pages at once (a short page, its parent and its
// neighbour), each as a PinnedPage.
#include <cstdint>

#include "engine/fileblock.h"
#include "engine/journal.h"
#include "engine/slots.h"
#include "engine/call_guard.h"
#include "index/keys.h"
#include "index/page_buffer.h"
#include "index/page_search.h"
#include "index/pinned_page.h"
#include "index/update_internal.h"

namespace tamblin {

namespace {

using update::Fail;
using update::FetchTreePage;
using update::JournalIfNew;


class Deletion : update::KeyChange {
 public:
  using KeyChange::KeyChange;

  // DeleteEntry. False on a failure (the status tells); a missing entry is a success that
  // leaves Removed() false.
  bool Run();
  bool Removed() const { return removed_; }

 private:
  bool Remove(std::int32_t page, int depth);
  bool ReplaceByPredecessor(std::int32_t page, std::int32_t holder, int item, int depth);
  bool FixUnderflow(std::int32_t parentNumber, std::int32_t underNumber, int subtree);
  // The short page `under` and its sibling after it (Right) or before it (Left), separated by
  // the parent's item `separator`: items pass from the sibling through the separator until
  // the two differ by at most one, or, when the sibling has none to spare, the two pages and
  // the separator merge into one and the parent loses an item.
  bool EvenWithRightSibling(PinnedPage& parent, int separator, PinnedPage& under,
                            PinnedPage& sibling, std::int32_t siblingNumber);
  bool EvenWithLeftSibling(PinnedPage& parent, int separator, PinnedPage& under,
                           std::int32_t underNumber, PinnedPage& sibling);
  bool RemoveEmptyRoot();

  bool removed_ = true;
  bool shrank_ = false;  // the page just changed is below 31 items
};

bool Deletion::Run() {
  if (!MarkModified(fb_)) return false;
  // A deletion takes no page from the free chain: the header record only restores. It goes
  // out with the first page record.
  if (fb_.SaveMode) journal_.HoldHeaderOnce(k_);
  s_.PositionValid = false;
  removed_ = true;
  shrank_ = false;
  if (!Remove(s_.RootPage, 1)) return false;
  if (shrank_ && !RemoveEmptyRoot()) return false;
  return update::FinishKeyChange(journal_, k_, removed_, -1);
}

// The root may hold fewer than 31 items; only an empty one goes, its only child (or no
// page at all, when it was a leaf) taking its place.
bool Deletion::RemoveEmptyRoot() {
  PinnedPage root;
  if (!GetPage(&fb_, k_, s_.RootPage, root)) return false;
  if (root->ItemCount != 0) return true;
  if (!JournalIfNew(journal_, {root})) return false;
  s_.RootPage = root->LeftmostChild;
  return update::ReleasePage(fb_, root);
}

bool Deletion::Remove(std::int32_t page, int depth) {
  if (page == 0) {
    removed_ = false;
    shrank_ = false;
    return true;
  }
  if (depth > MaxHeight) return Fail(ConsistencyEndangered);
  PinnedPage p;
  if (!FetchTreePage(fb_, k_, page, p)) return false;
  PageSearch hit = SearchPage(*p, key_, ref_, s_.AllowDuplicates);
  const int r = hit.Smaller;
  const std::int32_t q = p->ChildOf(r);
  if (hit.Found) {
    const int m = hit.Item;
    ref_ = p->Items[m].Ref;
    if (q == 0) {
      if (!JournalIfNew(journal_, {p})) return false;
      for (int i = m; i < p->ItemCount; ++i) p->Items[i] = p->Items[i + 1];
      p->ItemCount -= 1;
      shrank_ = p->ItemCount < HalfPage;
      MarkDirty(p);
      return true;
    }
    p.Release();
    if (!ReplaceByPredecessor(q, page, m, depth + 1)) return false;
  } else {
    p.Release();
    if (!Remove(q, depth + 1)) return false;
  }
  return !shrank_ || FixUnderflow(page, q, r);
}

// Walks down the rightmost path of `page` to the leaf holding the predecessor of item `item`
// of page `holder`, and moves that entry into the holder.
bool Deletion::ReplaceByPredecessor(std::int32_t page, std::int32_t holder, int item, int depth) {
  if (depth > MaxHeight) return Fail(ConsistencyEndangered);
  PinnedPage p;
  if (!FetchTreePage(fb_, k_, page, p)) return false;
  const int n = p->ItemCount;
  const std::int32_t q = p->Items[n].Child;
  if (q != 0) {
    p.Release();
    if (!ReplaceByPredecessor(q, holder, item, depth + 1)) return false;
    return !shrank_ || FixUnderflow(page, q, n);
  }
  PinnedPage d;
  if (!FetchTreePage(fb_, k_, holder, d)) return false;
  if (item > d->ItemCount) return Fail(ConsistencyEndangered);
  if (!JournalIfNew(journal_, {d, p})) return false;
  p->Items[n].Child = d->Items[item].Child;
  d->Items[item] = p->Items[n];
  p->ItemCount -= 1;
  shrank_ = p->ItemCount < HalfPage;
  MarkDirty(d);
  MarkDirty(p);
  return true;
}

// The page `underNumber`, subtree `subtree` of `parentNumber` (0: its LeftmostChild), is below
// the minimum. It borrows from or merges with its right sibling, or with its left one when it is
// the last subtree. With sound pages the short page holds 30 items; the counts are taken as
// found so that a damaged page cannot push items past the end of a page.
bool Deletion::FixUnderflow(std::int32_t parentNumber, std::int32_t underNumber, int subtree) {
  PinnedPage parent;
  PinnedPage under;
  if (!FetchTreePage(fb_, k_, parentNumber, parent) || !GetPage(&fb_, k_, underNumber, under))
    return false;
  if (subtree > parent->ItemCount) return Fail(ConsistencyEndangered);
  // The sibling is the subtree after the short page; for the last subtree the one before it,
  // the separator then being the parent's last item.
  const bool right = subtree < parent->ItemCount;
  const int separator = right ? subtree + 1 : subtree;
  const std::int32_t siblingNumber =
      right ? parent->Items[separator].Child : parent->ChildOf(subtree - 1);
  PinnedPage sibling;
  if (!GetPage(&fb_, k_, siblingNumber, sibling)) return false;
  if (!JournalIfNew(journal_, {parent, under, sibling})) return false;
  return right ? EvenWithRightSibling(parent, separator, under, sibling, siblingNumber)
               : EvenWithLeftSibling(parent, separator, under, underNumber, sibling);
}

bool Deletion::EvenWithRightSibling(PinnedPage& parent, int separator, PinnedPage& under,
                                    PinnedPage& sibling, std::int32_t siblingNumber) {
  const int underCount = under->ItemCount;
  const int siblingCount = sibling->ItemCount;
  const int passing = (siblingCount - underCount) / 2;
  under->Items[underCount + 1] = parent->Items[separator];
  under->Items[underCount + 1].Child = sibling->LeftmostChild;
  if (passing > 0) {
    // `passing` items leave the sibling: all but the last into the short page behind the
    // separator, the last up in its place.
    for (int i = 1; i < passing; ++i) under->Items[underCount + 1 + i] = sibling->Items[i];
    parent->Items[separator] = sibling->Items[passing];
    parent->Items[separator].Child = siblingNumber;
    sibling->LeftmostChild = sibling->Items[passing].Child;
    for (int i = passing + 1; i <= siblingCount; ++i)
      sibling->Items[i - passing] = sibling->Items[i];
    sibling->ItemCount = static_cast<std::uint16_t>(siblingCount - passing);
    under->ItemCount = static_cast<std::uint16_t>(underCount + passing);
    shrank_ = false;
    MarkDirty(sibling);
    MarkDirty(under);
    MarkDirty(parent);
    return true;
  }
  // Merge: the sibling joins the short page behind the separator and leaves the tree.
  for (int i = 1; i <= siblingCount; ++i) under->Items[underCount + 1 + i] = sibling->Items[i];
  for (int i = separator; i < parent->ItemCount; ++i) parent->Items[i] = parent->Items[i + 1];
  under->ItemCount = static_cast<std::uint16_t>(underCount + 1 + siblingCount);
  parent->ItemCount -= 1;
  shrank_ = parent->ItemCount < HalfPage;
  MarkDirty(under);
  MarkDirty(parent);
  return update::ReleasePage(fb_, sibling);
}

bool Deletion::EvenWithLeftSibling(PinnedPage& parent, int separator, PinnedPage& under,
                                   std::int32_t underNumber, PinnedPage& sibling) {
  const int underCount = under->ItemCount;
  const int siblingCount = sibling->ItemCount;
  const int passing = (siblingCount - underCount) / 2;
  if (passing > 0) {
    // The short page's items move `passing` places right; the separator and the sibling's last
    // passing-1 items fill the gap, and the sibling's item before those goes up.
    for (int i = underCount; i >= 1; --i) under->Items[i + passing] = under->Items[i];
    under->Items[passing] = parent->Items[separator];
    under->Items[passing].Child = under->LeftmostChild;
    const int up = siblingCount + 1 - passing;
    for (int i = 1; i < passing; ++i) under->Items[i] = sibling->Items[up + i];
    under->LeftmostChild = sibling->Items[up].Child;
    parent->Items[separator] = sibling->Items[up];
    parent->Items[separator].Child = underNumber;
    sibling->ItemCount = static_cast<std::uint16_t>(up - 1);
    under->ItemCount = static_cast<std::uint16_t>(underCount + passing);
    shrank_ = false;
    MarkDirty(under);
    MarkDirty(sibling);
    MarkDirty(parent);
    return true;
  }
  // Merge: the separator and the short page join the sibling, and the short page leaves the
  // tree.
  sibling->Items[siblingCount + 1] = parent->Items[separator];
  sibling->Items[siblingCount + 1].Child = under->LeftmostChild;
  for (int i = 1; i <= underCount; ++i) sibling->Items[siblingCount + 1 + i] = under->Items[i];
  sibling->ItemCount = static_cast<std::uint16_t>(siblingCount + 1 + underCount);
  parent->ItemCount -= 1;
  shrank_ = parent->ItemCount < HalfPage;
  MarkDirty(sibling);
  MarkDirty(parent);
  return update::ReleasePage(fb_, under);
}

}  // namespace

void DeleteKey(Fileblock fb, KeyNumber k, RecordRef ref, const KeyString& key) {
  EnterKeyCall(fb, k, ReqWrites | ReqChanges);
  if (EngineOk && ReadyForChange(*fb)) {
    FileblockRecord& f = *fb;
    Deletion deletion(f, k, ref, update::CutKey(key));
    bool done = deletion.Run();
    update::EndKeyOperation(f, DeleteKeyRestored);
    if (done && EngineOk && !deletion.Removed()) SetError(KeyToDeleteNotFound);
  }
  LeaveCall(fb);
}

}  // namespace tamblin
