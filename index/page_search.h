// Binary search of one page, shared by search, insertion, deletion and the estimates.
#pragma once

#include "index/index_page.h"

namespace tamblin {

struct PageSearch {
  bool Found = false;
  int Item = 0;     // the matching item when Found
  int Smaller = 0;  // R: items smaller than the searched entry (0..n); the search goes on in ChildOf(R)
};

// A page as a search reads it: Count() items, Compare(key, ref, i, useRef) giving CompareKeys
// of the searched entry against item i (index/mapped_pages.h has the disk form's).
class ExpandedPageView {
 public:
  explicit ExpandedPageView(const IndexPage& page) : page_(page) {}
  int Count() const { return page_.ItemCount; }
  std::int32_t ChildOf(int i) const { return page_.ChildOf(i); }
  RecordRef RefOf(int i) const { return page_.Items[i].Ref; }
  void KeyOf(int i, KeyString& key) const { key = page_.Items[i].Key; }
  int Compare(const KeyString& key, RecordRef ref, int i, bool useRef) const {
    return CompareKeys(key, page_.Items[i].Key, ref, page_.Items[i].Ref, useRef);
  }
  bool Damaged() const { return false; }  // ExpandPage refused every damaged page
  void Prefetch(int i) const { __builtin_prefetch(&page_.Items[i]); }

 private:
  const IndexPage& page_;
};

// The page must hold at least one item. While an item is compared, the two items the next
// probe may go to are sent for: a page read for the first time is read from memory, not the
// caches, and the probes would otherwise wait for one item after another.
template <typename Page>
PageSearch SearchItems(const Page& page, const KeyString& key, RecordRef ref,
                       bool allowDuplicates) {
  int l = 1;
  int r = page.Count();
  int m = 0;
  do {
    m = static_cast<int>(static_cast<unsigned>(l + r) >> 1);
    if (r - l >= 2) {
      page.Prefetch((l + m - 1) >> 1);
      page.Prefetch((m + 1 + r) >> 1);
    }
    int c = page.Compare(key, ref, m, allowDuplicates);
    if (c <= 0) r = m - 1;
    if (c >= 0) l = m + 1;
  } while (r >= l);
  PageSearch result;
  if (l - r > 1) {
    result.Found = true;
    result.Item = m;
    result.Smaller = m - 1;
  } else {
    result.Smaller = r;
  }
  return result;
}

inline PageSearch SearchPage(const IndexPage& page, const KeyString& key, RecordRef ref,
                             bool allowDuplicates) {
  return SearchItems(ExpandedPageView(page), key, ref, allowDuplicates);
}

}  // namespace tamblin
