// Key deletion.
//
// An entry in a leaf is removed in place; one in an interior page is replaced by its
// predecessor, the greatest entry of the subtree to its left, taken from a leaf. A page
// left with fewer than 31 items is repaired by its parent's level: it borrows from one
// neighbour (the right sibling, or the left one for the last child) so that both end even,
// or, when the neighbour has nothing to spare, the two are merged and the separator comes
// down. A root left without items is removed and the tree becomes one level lower.
//
// Page pointers from GetPage are used only while at most three pages have been fetched
// since; each level fetches its pages again by number after the work below it.
#include <cstdint>

#include "engine/fileblock.h"
#include "engine/journal.h"
#include "engine/slots.h"
#include "engine/status.h"
#include "index/keys.h"
#include "index/page_buffer.h"
#include "index/page_search.h"
#include "index/update_internal.h"

namespace tamblin {

namespace {

using update::Fail;
using update::FetchTreePage;
using update::JournalIfNew;


class Deletion {
 public:
  Deletion(FileblockRecord& fb, int k, RecordRef ref, const KeyString& key)
      : fb_(fb), k_(k), s_(fb.Section(k)), ref_(ref), key_(key), journal_(fb) {}

  // DeleteEntry. False on a failure (the status tells); a missing entry is a success that
  // leaves Removed() false.
  bool Run();
  bool Removed() const { return removed_; }

 private:
  bool Remove(std::int32_t page, int depth);
  bool ReplaceByPredecessor(std::int32_t page, std::int32_t holder, int item, int depth);
  bool FixUnderflow(std::int32_t parent, std::int32_t page, int s);
  bool RemoveEmptyRoot();

  FileblockRecord& fb_;
  int k_;
  SectionDescriptor& s_;
  RecordRef ref_;
  KeyString key_;
  JournalScope journal_;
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
  IndexPage* root = nullptr;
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
  IndexPage* p = nullptr;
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
    if (!ReplaceByPredecessor(q, page, m, depth + 1)) return false;
  } else if (!Remove(q, depth + 1)) {
    return false;
  }
  return !shrank_ || FixUnderflow(page, q, r);
}

// Walks down the rightmost path of `page` to the leaf holding the predecessor of item `item`
// of page `holder`, and moves that entry into the holder.
bool Deletion::ReplaceByPredecessor(std::int32_t page, std::int32_t holder, int item, int depth) {
  if (depth > MaxHeight) return Fail(ConsistencyEndangered);
  IndexPage* p = nullptr;
  if (!FetchTreePage(fb_, k_, page, p)) return false;
  const int n = p->ItemCount;
  const std::int32_t q = p->Items[n].Child;
  if (q != 0) {
    if (!ReplaceByPredecessor(q, holder, item, depth + 1)) return false;
    return !shrank_ || FixUnderflow(page, q, n);
  }
  IndexPage* d = nullptr;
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

// Page `page`, subtree s of `parent` (0: its LeftmostChild), is below the minimum. It borrows
// from or merges with its right sibling, or with its left one when it is the last subtree.
// With sound pages the short page holds 30 items; the counts are taken as found so that a
// damaged page cannot push items past the end of a page.
bool Deletion::FixUnderflow(std::int32_t parent, std::int32_t page, int s) {
  IndexPage* c = nullptr;
  IndexPage* a = nullptr;
  if (!FetchTreePage(fb_, k_, parent, c) || !GetPage(&fb_, k_, page, a)) return false;
  if (s > c->ItemCount) return Fail(ConsistencyEndangered);
  const int na = a->ItemCount;
  IndexPage* b = nullptr;

  if (s < c->ItemCount) {
    s += 1;
    const std::int32_t right = c->Items[s].Child;
    if (!GetPage(&fb_, k_, right, b)) return false;
    if (!JournalIfNew(journal_, {c, a, b})) return false;
    const int nb = b->ItemCount;
    const int kk = (nb - na) / 2;
    a->Items[na + 1] = c->Items[s];
    a->Items[na + 1].Child = b->LeftmostChild;
    if (kk > 0) {
      // kk items pass over: kk-1 into a behind the separator, one up in its place.
      for (int i = 1; i < kk; ++i) a->Items[na + 1 + i] = b->Items[i];
      c->Items[s] = b->Items[kk];
      c->Items[s].Child = right;
      b->LeftmostChild = b->Items[kk].Child;
      for (int i = kk + 1; i <= nb; ++i) b->Items[i - kk] = b->Items[i];
      b->ItemCount = static_cast<std::uint16_t>(nb - kk);
      a->ItemCount = static_cast<std::uint16_t>(na + kk);
      shrank_ = false;
      MarkDirty(b);
      MarkDirty(a);
      MarkDirty(c);
      return true;
    }
    // Merge: b joins a behind the separator and leaves the tree.
    for (int i = 1; i <= nb; ++i) a->Items[na + 1 + i] = b->Items[i];
    for (int i = s; i < c->ItemCount; ++i) c->Items[i] = c->Items[i + 1];
    a->ItemCount = static_cast<std::uint16_t>(na + 1 + nb);
    c->ItemCount -= 1;
    shrank_ = c->ItemCount < HalfPage;
    MarkDirty(a);
    MarkDirty(c);
    return update::ReleasePage(fb_, b);
  }

  const std::int32_t left = c->ChildOf(s - 1);
  if (!GetPage(&fb_, k_, left, b)) return false;
  if (!JournalIfNew(journal_, {c, a, b})) return false;
  const int nb = b->ItemCount;
  const int kk = (nb - na) / 2;
  if (kk > 0) {
    // a's items move kk places right; the separator and b's last kk-1 items fill the gap,
    // and b's item before those goes up.
    for (int i = na; i >= 1; --i) a->Items[i + kk] = a->Items[i];
    a->Items[kk] = c->Items[s];
    a->Items[kk].Child = a->LeftmostChild;
    const int up = nb + 1 - kk;
    for (int i = 1; i < kk; ++i) a->Items[i] = b->Items[up + i];
    a->LeftmostChild = b->Items[up].Child;
    c->Items[s] = b->Items[up];
    c->Items[s].Child = page;
    b->ItemCount = static_cast<std::uint16_t>(up - 1);
    a->ItemCount = static_cast<std::uint16_t>(na + kk);
    shrank_ = false;
    MarkDirty(a);
    MarkDirty(b);
    MarkDirty(c);
    return true;
  }
  // Merge: the separator (c's last item) and a join b, and a leaves the tree.
  b->Items[nb + 1] = c->Items[s];
  b->Items[nb + 1].Child = a->LeftmostChild;
  for (int i = 1; i <= na; ++i) b->Items[nb + 1 + i] = a->Items[i];
  b->ItemCount = static_cast<std::uint16_t>(nb + 1 + na);
  c->ItemCount -= 1;
  shrank_ = c->ItemCount < HalfPage;
  MarkDirty(b);
  MarkDirty(c);
  return update::ReleasePage(fb_, a);
}

}  // namespace

void DeleteKey(Fileblock fb, KeyNumber k, RecordRef ref, const KeyString& key) {
  EnterKeyCall(fb, k, ReqWrites | ReqChanges);
  if (EngineOk) {
    FileblockRecord& f = *fb;
    Deletion deletion(f, k, ref, update::CutKey(key));
    bool done = deletion.Run();
    update::EndKeyOperation(f, DeleteKeyRestored);
    if (done && EngineOk && !deletion.Removed()) SetError(KeyToDeleteNotFound);
  }
  LeaveCall(fb);
}

}  // namespace tamblin
