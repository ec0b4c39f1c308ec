// Approximate positions on a caller's scale, and key counts.
//
// The estimates look at the root and at most one page below it and assume that every page
// below the root holds 47 items, so that one child of the root spans 48 units (its items
// and the root item after it). The 16-bit truncations are part of the results: scroll
// thumbs depend on the exact figures.
#include "index/keys.h"

#include "engine/fileblock.h"
#include "engine/call_guard.h"
#include "index/page_buffer.h"
#include "index/page_search.h"
#include "index/tree_pages.h"

namespace tamblin {

namespace {

constexpr std::int32_t AssumedItems = 47;
constexpr std::int32_t ChildUnits = AssumedItems + 1;


void EnterKeyRead(Fileblock fb, KeyNumber k) { EnterKeyCall(fb, k, ReqReads); }

// A page of the tree; an empty one can only come from a damaged file (and would divide
// by zero below).
bool Fetch(Fileblock fb, int k, std::int32_t p, IndexPage*& page) {
  return FetchTreePage(*fb, k, p, page);
}

// t / 2 rounded up, for t >= 0.
std::int32_t HalfUp(std::int32_t t) { return t - (t >> 1); }

void RelativePosition(Fileblock fb, int k, std::uint16_t& relPos, std::uint16_t scale,
                      KeyString key, RecordRef ref) {
  key = CutKey(key);
  SectionDescriptor& s = fb->Section(k);
  if (scale == 0) return SetError(PositionScaleInvalid);
  if (s.RootPage == 0) return SetError(PositionIndexEmpty);
  std::int32_t c2 = AssumedItems;
  std::int32_t p2 = 0;
  IndexPage* page = nullptr;
  if (!Fetch(fb, k, s.RootPage, page)) return;
  std::int32_t c1 = page->ItemCount;
  PageSearch r = SearchPage(*page, key, ref, s.AllowDuplicates);
  std::int32_t p1 = r.Found ? r.Item : r.Smaller;
  if (!r.Found && !page->IsLeaf()) {
    std::int32_t child = page->ChildOf(r.Smaller);
    if (!Fetch(fb, k, child, page)) return;
    c2 = page->ItemCount;
    PageSearch r2 = SearchPage(*page, key, ref, s.AllowDuplicates);
    p2 = r2.Found ? r2.Item : r2.Smaller;
  }
  auto d = static_cast<std::uint16_t>((c1 + 1) * ChildUnits);
  std::uint16_t n = 1;
  if (!(p2 == 1 && p1 == 0)) {
    std::int32_t t = (p2 * ChildUnits * 2) / c2;
    n = static_cast<std::uint16_t>(ChildUnits * p1 + HalfUp(t));
  }
  std::int32_t pos = (static_cast<std::int32_t>(n) * (static_cast<std::int32_t>(scale) + 1)) / d;
  relPos = static_cast<std::uint16_t>(pos > scale ? scale : pos);
}

void KeyAtPosition(Fileblock fb, int k, std::uint16_t relPos, std::uint16_t scale, KeyString& key,
                   RecordRef& ref) {
  SectionDescriptor& s = fb->Section(k);
  if (scale == 0 || relPos > scale) return SetError(KeyScaleInvalid);
  if (s.RootPage == 0) return SetError(KeyIndexEmpty);
  IndexPage* root = nullptr;
  if (!Fetch(fb, k, s.RootPage, root)) return;
  std::int32_t n = root->ItemCount;
  std::int32_t e = root->IsLeaf() ? 0 : AssumedItems;
  auto d = static_cast<std::uint16_t>((n + 1) * (e + 1));
  auto q = static_cast<std::uint16_t>(d / scale);
  auto t = static_cast<std::uint16_t>((static_cast<std::int32_t>(d) * relPos) /
                                          (static_cast<std::int32_t>(scale) + 1) +
                                      HalfUp(q));
  if (t >= d) t = static_cast<std::uint16_t>(d - 1);
  std::int32_t i = t / (e + 1);
  std::int32_t j = t % (e + 1);
  if (root->IsLeaf() || j == 0) {
    if (i == 0) {
      key = KeyString();
      ref = 0;
    } else {
      key = root->Item(i).Key;
      ref = root->Item(i).Ref;
    }
    return;
  }
  IndexPage* child = nullptr;
  if (!Fetch(fb, k, root->ChildOf(i), child)) return;
  std::int32_t c = child->ItemCount;
  std::int32_t m = 2;
  if (!(i == 0 && j == 2)) {
    m = HalfUp((j * c * 2) / AssumedItems);
    if (m == 0) m = 1;
  }
  if (m > c) m = c;  // only a damaged page holds fewer than two items
  key = child->Item(m).Key;
  ref = child->Item(m).Ref;
}

}  // namespace

void ApproxRelativePosition(Fileblock fb, KeyNumber k, std::uint16_t& relPos, std::uint16_t scale,
                            const KeyString& key, RecordRef ref) {
  EnterKeyRead(fb, k);
  if (EngineOk) RelativePosition(fb, k, relPos, scale, key, ref);
  LeaveCall(fb);
}

void ApproxKeyAndRef(Fileblock fb, KeyNumber k, std::uint16_t relPos, std::uint16_t scale,
                     KeyString& key, RecordRef& ref) {
  EnterKeyRead(fb, k);
  if (EngineOk) KeyAtPosition(fb, k, relPos, scale, key, ref);
  LeaveCall(fb);
}

std::int32_t UsedKeys(Fileblock fb, KeyNumber k) {
  EnterKeyRead(fb, k);
  std::int32_t count = EngineOk ? fb->Section(k).KeyCount : 0;
  LeaveCall(fb);
  return count;
}

}  // namespace tamblin
