// Small steps every key operation shares: entering a key call, cutting a caller's key, and
// fetching a page of the tree. Internal to the key operations.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"
#include "engine/call_guard.h"
#include "index/key.h"
#include "index/page_buffer.h"
#include "index/pinned_page.h"

namespace tamblin {

// The guard of a key operation: the key number must name an index; `flags` adds reading
// (ReqReads) or writing (ReqWrites | ReqChanges).
inline void EnterKeyCall(Fileblock fb, KeyNumber k, std::uint16_t flags) {
  EnterCall(fb, static_cast<std::uint16_t>(flags | ReqKeyCheck | (k & ReqKeyNumber)), k);
}

// Keys longer than 30 bytes are cut, whatever length byte the caller left.
inline KeyString CutKey(const KeyString& key) {
  KeyString cut = key;
  if (cut.Length > MaxKeyLen) cut.Length = MaxKeyLen;
  return cut;
}

// A page of the tree; every tree page holds at least one item, so an empty one (like a tree
// deeper than a position can describe, or a page number out of range) can only come from a
// damaged index file.
[[nodiscard]] inline bool FetchTreePage(FileblockRecord& fb, int k, std::int32_t p, IndexPage*& page) {
  if (!GetPage(&fb, k, p, page)) return false;
  if (page->ItemCount == 0) {
    SetError(ConsistencyEndangered);
    return false;
  }
  return true;
}

// The same for a page held while others are fetched; held only when the fetch succeeds.
[[nodiscard]] inline bool FetchTreePage(FileblockRecord& fb, int k, std::int32_t p, PinnedPage& page) {
  page.Release();
  IndexPage* fetched = nullptr;
  if (!FetchTreePage(fb, k, p, fetched)) return false;
  page = PinnedPage(fetched);
  return true;
}

}  // namespace tamblin
