// The bulk build of an index: its entries sorted, then laid into pages bottom-up, full leaves
// first and each level above from the items between the pages below it. Internal to the
// rebuild.
#pragma once

#include <cstdint>
#include <span>

#include "engine/fileblock.h"
#include "index/key.h"

namespace tamblin {

// One entry of an index being built: the key and the record it names, and the key's first
// sixteen bytes as two numbers (zero-padded, most significant first) that order most pairs of
// entries in one or two comparisons.
struct BulkEntry {
  std::uint64_t Prefix[2] = {0, 0};
  KeyString Key;
  RecordRef Ref = 0;

  BulkEntry() = default;
  BulkEntry(const KeyString& key, RecordRef ref) : Key(key), Ref(ref) {
    for (int i = 0; i < 16; ++i)
      Prefix[i / 8] = Prefix[i / 8] << 8 | (i < key.Length ? key.Text[i] : 0);
  }
};

// Sorts the entries into the index's order: by key, equal keys by reference (the order of
// CompareKeys with references, which entries of one rebuild, all above 0, keep).
void SortBulkEntries(std::span<BulkEntry> entries);

// Builds index k of fb, which must be empty, from entries sorted and without a key twice
// where the index forbids it: each page but the root holds between 31 and 62 items, every
// leaf lies at the same depth, and the pages come from the page buffer as an insertion takes
// them. Sets the root and the key count. Returns EngineOk.
[[nodiscard]] bool BuildIndexBottomUp(FileblockRecord& fb, int k, std::span<const BulkEntry> entries);

}  // namespace tamblin
