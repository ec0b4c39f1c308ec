// Binary search of one page, shared by search, insertion, deletion and the estimates.
#pragma once

#include "index/index_page.h"

namespace tamblin {

struct PageSearch {
  bool Found = false;
  int Item = 0;     // the matching item when Found
  int Smaller = 0;  // R: items smaller than the searched entry (0..n); the search goes on in ChildOf(R)
};

// The page must hold at least one item.
inline PageSearch SearchPage(const IndexPage& page, const KeyString& key, RecordRef ref,
                             bool allowDuplicates) {
  int l = 1;
  int r = page.ItemCount;
  int m = 0;
  do {
    m = static_cast<int>(static_cast<unsigned>(l + r) >> 1);
    int c = CompareKeys(key, page.Items[m].Key, ref, page.Items[m].Ref, allowDuplicates);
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

}  // namespace tamblin
