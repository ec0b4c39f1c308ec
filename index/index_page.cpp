#include "index/index_page.h"

#include <cstring>

#include "engine/byte_order.h"

namespace tamblin {

std::int32_t CompactPage(const IndexPage& page, int keyLength, std::uint8_t* out) {
  Put16(out, page.ItemCount);
  Put32(out + 2, page.LeftmostChild);
  std::uint8_t* p = out + 6;
  for (int i = 1; i <= page.ItemCount; ++i) {
    const PageItem& item = page.Items[i];
    Put32(p, item.Ref);
    Put32(p + 4, item.Child);
    p[8] = item.Key.Length;
    std::memcpy(p + 9, item.Key.Text, item.Key.Length);
    // The padding behind the key text carries no meaning; keep it zero.
    if (item.Key.Length < keyLength) std::memset(p + 9 + item.Key.Length, 0, keyLength - item.Key.Length);
    p += keyLength + 9;
  }
  return UsedPageBytes(page.ItemCount, keyLength);
}

bool ExpandPage(const std::uint8_t* in, int keyLength, IndexPage& page) {
  std::uint16_t n = Get16(in);
  if (n > PageSize) return false;
  page.ItemCount = n;
  page.LeftmostChild = Get32(in + 2);
  const std::uint8_t* p = in + 6;
  for (int i = 1; i <= n; ++i) {
    PageItem& item = page.Items[i];
    item.Ref = Get32(p);
    item.Child = Get32(p + 4);
    std::uint8_t len = p[8];
    if (len > keyLength) return false;
    item.Key.Length = len;
    std::memcpy(item.Key.Text, p + 9, len);
    p += keyLength + 9;
  }
  return true;
}

std::int32_t BuildJournalPage(const IndexPage& page, int keyLength, KeyNumber key,
                              std::int32_t pageNumber, std::uint8_t* out) {
  std::int32_t used = CompactPage(page, keyLength, out);
  Put16(out + 2, key);
  Put32(out + used, pageNumber);
  Put32(out + used + 4, page.LeftmostChild);
  return used + 8;
}

bool ParseJournalPage(const std::uint8_t* in, int items, int keyLength, IndexPage& page,
                      KeyNumber& key, std::int32_t& pageNumber) {
  if (items < 1 || items > PageSize || Get16(in) != items) return false;
  key = Get16(in + 2);
  if (!ExpandPage(in, keyLength, page)) return false;
  std::int32_t used = UsedPageBytes(items, keyLength);
  pageNumber = Get32(in + used);
  page.LeftmostChild = Get32(in + used + 4);
  return true;
}

}  // namespace tamblin
