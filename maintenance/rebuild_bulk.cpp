#include "maintenance/rebuild_bulk.h"

#include <algorithm>
#include <vector>

#include "engine/call_guard.h"
#include "index/index_page.h"
#include "index/page_buffer.h"

namespace tamblin {

void SortBulkEntries(std::span<BulkEntry> entries) {
  // Prefixes that differ order their keys: up to sixteen bytes the keys compare byte by byte,
  // and where one ends the zero it is padded with is below any byte or equal to it.
  std::sort(entries.begin(), entries.end(), [](const BulkEntry& a, const BulkEntry& b) {
    if (a.Prefix[0] != b.Prefix[0]) return a.Prefix[0] < b.Prefix[0];
    if (a.Prefix[1] != b.Prefix[1]) return a.Prefix[1] < b.Prefix[1];
    return CompareKeys(a.Key, b.Key, a.Ref, b.Ref, true) < 0;
  });
}

namespace {

// An item of the level being laid out: an entry and the page right of it (0 in the leaves).
struct LevelItem {
  std::int32_t Entry = 0;
  std::int32_t Child = 0;
};

// Writes items [from, from + count) of a level into a new page whose leftmost child is
// `leftmost`; gives its number.
bool WritePage(FileblockRecord& fb, int k, std::span<const BulkEntry> entries, std::int32_t leftmost,
               std::span<const LevelItem> items, std::int32_t& number) {
  IndexPage* page = nullptr;
  if (!NewPage(&fb, number, page, k)) return false;
  page->ItemCount = static_cast<std::uint16_t>(items.size());
  page->LeftmostChild = leftmost;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PageItem& item = page->Item(static_cast<int>(i) + 1);
    const BulkEntry& e = entries[static_cast<std::size_t>(items[i].Entry)];
    item.Ref = e.Ref;
    item.Child = items[i].Child;
    item.Key = e.Key;
  }
  MarkDirty(page);
  return true;
}

}  // namespace

bool BuildIndexBottomUp(FileblockRecord& fb, int k, std::span<const BulkEntry> entries) {
  SectionDescriptor& s = fb.Section(k);
  std::vector<LevelItem> level(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) level[i].Entry = static_cast<std::int32_t>(i);
  std::int32_t leftmost = 0;  // the child left of the level's first item (0: the leaves)
  std::int32_t root = 0;
  while (!level.empty()) {
    const auto n = static_cast<std::int64_t>(level.size());
    if (n <= PageSize) {
      if (!WritePage(fb, k, entries, leftmost, level, root)) return false;
      break;
    }
    // The fewest pages that hold the level: p pages take n - (p - 1) items, p - 1 going up
    // between them. Spread evenly, each holds at least 62 - 62 / p >= 31.
    const std::int64_t pages = (n + 1 + PageSize) / (PageSize + 1);
    const std::int64_t held = n - (pages - 1);
    std::vector<LevelItem> up;
    up.reserve(static_cast<std::size_t>(pages - 1));
    std::int32_t upLeftmost = 0;
    std::int64_t at = 0;
    for (std::int64_t j = 0; j < pages; ++j) {
      const std::int64_t count = held / pages + (j < held % pages ? 1 : 0);
      std::int32_t number = 0;
      std::span<const LevelItem> items(level.data() + at, static_cast<std::size_t>(count));
      if (!WritePage(fb, k, entries, leftmost, items, number)) return false;
      at += count;
      if (j == 0) upLeftmost = number;
      else up.back().Child = number;
      if (j + 1 < pages) {
        // The item between this page and the next goes up; its subtree is the next page's
        // leftmost.
        up.push_back({level[static_cast<std::size_t>(at)].Entry, 0});
        leftmost = level[static_cast<std::size_t>(at)].Child;
        at += 1;
      }
    }
    level = std::move(up);
    leftmost = upLeftmost;
  }
  s.RootPage = root;
  s.KeyCount = static_cast<std::int32_t>(entries.size());
  s.HeaderChanged = true;
  return EngineOk;
}

}  // namespace tamblin
