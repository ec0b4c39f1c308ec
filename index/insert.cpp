// Key insertion.
//
// The new entry goes into its leaf. A full page first tries to pass items through its parent
// to one neighbour (the right sibling, or the left one for the last child); only when that
// neighbour is full is the page split, 31 items staying, one moving up and 31 going to a new
// page. A split of the root makes the tree one level taller.
//
// A level holds no page while the levels below it work: it fetches its page again by number
// afterwards. So a change holds at most three pages at once (the full page, its parent and
// its neighbour, or the full page and the new one), each as a PinnedPage.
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


// The 63 items of a full page with the new one among them, in key order, numbered 1..63.
struct OverfullPage {
  PageItem Items[PageSize + 2];
};

class Insertion : update::KeyChange {
 public:
  using KeyChange::KeyChange;

  // InsertEntry. False on a failure (the status tells); a duplicate is a success that leaves
  // Added() false.
  bool Run();
  bool Added() const { return added_; }

 private:
  enum class Balance { Done, NoRoom, Failed };

  bool Descend(std::int32_t page, int parentItem, std::int32_t parentNumber, int depth);
  bool InsertItem(std::int32_t page, int at, int parentItem, std::int32_t parentNumber);
  // `at`: the item of the page the new one follows (0: it goes first); `parentItem`: the item
  // of the parent whose child the page is (0: LeftmostChild, -1: the page is the root).
  Balance OverflowToNeighbour(const PinnedPage& p, std::int32_t pageNumber, int at,
                              int parentItem, std::int32_t parentNumber);
  void Redistribute(IndexPage* p, std::int32_t pageNumber, int at, IndexPage* parentPage,
                    int parentItem, IndexPage* sibling, std::int32_t siblingNumber, bool right);
  bool SplitPage(const PinnedPage& p, int at);
  bool GrowRoot();
  void Gather(const IndexPage& p, int at, OverfullPage& all) const;

  bool added_ = true;
  bool grew_ = false;
  PageItem rising_;  // the item still to be inserted one level higher
};

bool Insertion::Run() {
  if (!MarkModified(fb_)) return false;
  if (fb_.SaveMode) journal_.TakeHeaderImage(k_);
  s_.PositionValid = false;
  added_ = true;
  if (!Descend(s_.RootPage, -1, 0, 1)) return false;
  if (grew_ && !GrowRoot()) return false;
  return update::FinishKeyChange(journal_, k_, added_, +1);
}

// The root was split, or the index was empty: a new root holds the item that moved up.
// RootPage changes only once the new root is in place.
bool Insertion::GrowRoot() {
  std::int32_t oldRoot = s_.RootPage;
  std::int32_t number = 0;
  PinnedPage root;
  if (!NewPage(&fb_, number, root, k_)) return false;
  if (!update::JournalAllocation(journal_, k_, number)) return false;
  root->ItemCount = 1;
  root->LeftmostChild = oldRoot;
  root->Items[1] = rising_;
  MarkDirty(root);
  s_.RootPage = number;
  return true;
}

bool Insertion::Descend(std::int32_t page, int parentItem, std::int32_t parentNumber, int depth) {
  if (page == 0) {
    grew_ = true;
    rising_.Ref = ref_;
    rising_.Child = 0;
    rising_.Key = key_;
    return true;
  }
  if (depth > MaxHeight) return Fail(ConsistencyEndangered);
  PinnedPage p;
  if (!update::FetchTreePage(fb_, k_, page, p)) return false;
  PageSearch hit = SearchPage(*p, key_, ref_, s_.AllowDuplicates);
  if (hit.Found) {
    added_ = false;
    grew_ = false;
    return true;
  }
  int at = hit.Smaller;
  std::int32_t child = p->ChildOf(at);
  p.Release();
  if (!Descend(child, at, page, depth + 1)) return false;
  return !grew_ || InsertItem(page, at, parentItem, parentNumber);
}

bool Insertion::InsertItem(std::int32_t page, int at, int parentItem, std::int32_t parentNumber) {
  PinnedPage p;
  if (!GetPage(&fb_, k_, page, p)) return false;  // the descent may have reused its slot
  // An insertion in place is the operation's last change: the header record goes with it.
  if (!update::JournalIfNew(journal_, {p}, p->ItemCount < PageSize)) return false;
  if (p->ItemCount < PageSize) {
    for (int i = p->ItemCount; i > at; --i) p->Items[i + 1] = p->Items[i];
    p->Items[at + 1] = rising_;
    p->ItemCount += 1;
    grew_ = false;
  } else {
    Balance b = OverflowToNeighbour(p, page, at, parentItem, parentNumber);
    if (b == Balance::Failed) return false;
    if (b == Balance::NoRoom && !SplitPage(p, at)) return false;
  }
  MarkDirty(p);
  return true;
}

// Tries the one neighbour of the full page p: the right sibling, or the left one when p is
// its parent's last child. The root has no neighbour.
Insertion::Balance Insertion::OverflowToNeighbour(const PinnedPage& p, std::int32_t pageNumber,
                                                  int at, int parentItem,
                                                  std::int32_t parentNumber) {
  if (parentItem == -1) return Balance::NoRoom;
  PinnedPage parentPage;
  if (!update::FetchTreePage(fb_, k_, parentNumber, parentPage)) return Balance::Failed;
  if (parentItem > parentPage->ItemCount) {
    Fail(ConsistencyEndangered);
    return Balance::Failed;
  }
  bool right = parentItem < parentPage->ItemCount;
  std::int32_t siblingNumber =
      right ? parentPage->Items[parentItem + 1].Child : parentPage->ChildOf(parentItem - 1);
  PinnedPage sibling;
  if (!GetPage(&fb_, k_, siblingNumber, sibling)) return Balance::Failed;
  if (sibling->ItemCount >= PageSize) return Balance::NoRoom;
  // The last change of the operation: the header record goes with it.
  if (!update::JournalIfNew(journal_, {parentPage, sibling}, true)) return Balance::Failed;
  Redistribute(p, pageNumber, at, parentPage, parentItem, sibling, siblingNumber, right);
  MarkDirty(sibling);
  MarkDirty(parentPage);
  grew_ = false;
  return Balance::Done;
}

void Insertion::Gather(const IndexPage& p, int at, OverfullPage& all) const {
  for (int i = 1; i <= at; ++i) all.Items[i] = p.Items[i];
  all.Items[at + 1] = rising_;
  for (int i = at + 1; i <= PageSize; ++i) all.Items[i + 1] = p.Items[i];
}

// Divides the 63 items of p (the rising item among them), the separator between p and its
// sibling, and the sibling's items so that the two pages differ by at most one item, p taking
// the extra one.
void Insertion::Redistribute(IndexPage* p, std::int32_t pageNumber, int at,
                             IndexPage* parentPage, int parentItem, IndexPage* sibling,
                             std::int32_t siblingNumber, bool right) {
  OverfullPage all;
  Gather(*p, at, all);
  const int siblingCount = sibling->ItemCount;
  constexpr int Total = PageSize + 1;
  // The items to share out besides the sibling's own: p's, the rising one and the separator.
  constexpr int Pooled = Total + 1;
  if (right) {
    const int upAt = (siblingCount + Pooled) / 2 + 1;
    const int passing = Pooled - upAt;
    // p keeps items 1..upAt-1; item upAt goes up in place of the separator, which goes down
    // to the front of the sibling behind the `passing` - 1 items after upAt.
    PageItem separator = parentPage->Items[parentItem + 1];
    separator.Child = sibling->LeftmostChild;
    PageItem up = all.Items[upAt];
    sibling->LeftmostChild = up.Child;
    up.Child = siblingNumber;
    parentPage->Items[parentItem + 1] = up;
    for (int i = siblingCount; i >= 1; --i) sibling->Items[i + passing] = sibling->Items[i];
    for (int i = 1; i < passing; ++i) sibling->Items[i] = all.Items[upAt + i];
    sibling->Items[passing] = separator;
    sibling->ItemCount = static_cast<std::uint16_t>(siblingCount + passing);
    for (int i = 1; i < upAt; ++i) p->Items[i] = all.Items[i];
    p->ItemCount = static_cast<std::uint16_t>(upAt - 1);
  } else {
    const int firstFree = siblingCount + 1;
    const int passing = (firstFree + Pooled) / 2 - firstFree;
    // The separator goes down to the end of the sibling, followed by p's first passing-1
    // items; item `passing` goes up; p keeps the rest.
    PageItem separator = parentPage->Items[parentItem];
    separator.Child = p->LeftmostChild;
    sibling->Items[firstFree] = separator;
    for (int i = 1; i < passing; ++i) sibling->Items[firstFree + i] = all.Items[i];
    sibling->ItemCount = static_cast<std::uint16_t>(siblingCount + passing);
    PageItem up = all.Items[passing];
    p->LeftmostChild = up.Child;
    up.Child = pageNumber;
    parentPage->Items[parentItem] = up;
    for (int i = passing + 1; i <= Total; ++i) p->Items[i - passing] = all.Items[i];
    p->ItemCount = static_cast<std::uint16_t>(Total - passing);
  }
}

// Items 1..31 of the 63 stay in p, item 32 moves up (it becomes the rising item) and 33..63
// go to a new page.
bool Insertion::SplitPage(const PinnedPage& p, int at) {
  std::int32_t number = 0;
  PinnedPage b;
  if (!NewPage(&fb_, number, b, k_)) return false;
  if (!update::JournalAllocation(journal_, k_, number)) return false;
  OverfullPage all;
  Gather(*p, at, all);
  for (int i = 1; i <= HalfPage; ++i) {
    p->Items[i] = all.Items[i];
    b->Items[i] = all.Items[HalfPage + 1 + i];
  }
  p->ItemCount = HalfPage;
  b->ItemCount = HalfPage;
  PageItem up = all.Items[HalfPage + 1];
  b->LeftmostChild = up.Child;
  up.Child = number;
  rising_ = up;
  MarkDirty(b);
  return true;
}

}  // namespace

void AddKey(Fileblock fb, KeyNumber k, RecordRef ref, const KeyString& key) {
  EnterKeyCall(fb, k, ReqWrites | ReqChanges);
  if (EngineOk) {
    FileblockRecord& f = *fb;
    KeyString cut = update::CutKey(key);
    if (cut.Length > f.Section(k).KeyLength) {
      SetError(KeyTooLong);
    } else if (ref < 0 || ref > f.Section(0).SlotCount) {
      // A key names a slot of the data file: one beyond it names no record.
      SetError(RecordOutOfRange);
    } else if (ReadyForChange(f)) {
      Insertion insertion(f, k, ref, cut);
      bool done = insertion.Run();
      update::EndKeyOperation(f, AddKeyRestored);
      if (done && EngineOk && !insertion.Added()) SetError(DuplicateKey);
    }
  }
  LeaveCall(fb);
}

}  // namespace tamblin
