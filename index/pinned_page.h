// A page of the buffer held in use.
//
// While a PinnedPage holds a page, the page's slot is pinned: the buffer chooses no victim
// among pinned slots, so the page stays where the pointer points however many other pages
// are fetched meanwhile. Every key change that works on one page while it fetches another
// holds its pages this way. The pin goes when the reference goes, is released, or takes
// another page; a reference is moved, never copied, so that each pin is given back once.
//
// A change holds few pages at once (three at most: a page, its parent and a sibling), and only
// across a few fetches, so in a buffer of at least MaxHeight slots the least recently used
// slot is never pinned and victims come in plain least-recently-used order.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

#include "engine/fileblock.h"
#include "index/page_buffer.h"

namespace tamblin {

class PinnedPage {
 public:
  PinnedPage() = default;
  explicit PinnedPage(IndexPage* page) : page_(page) {
    if (page_) {
      assert(page_->Slot->Pins < UINT16_MAX);
      page_->Slot->Pins += 1;
    }
  }
  PinnedPage(const PinnedPage&) = delete;
  PinnedPage& operator=(const PinnedPage&) = delete;
  PinnedPage(PinnedPage&& other) noexcept : page_(std::exchange(other.page_, nullptr)) {}
  PinnedPage& operator=(PinnedPage&& other) noexcept {
    if (this != &other) {
      Release();
      page_ = std::exchange(other.page_, nullptr);
    }
    return *this;
  }
  ~PinnedPage() { Release(); }

  // Gives the pin back; the reference then holds nothing.
  void Release() {
    if (!page_) return;
    assert(page_->Slot->Pins > 0);
    page_->Slot->Pins -= 1;
    page_ = nullptr;
  }

  // The page, for the calls that work on it while the reference holds it.
  IndexPage* Get() const { return page_; }
  operator IndexPage*() const { return page_; }  // NOLINT: a held page is used as a page
  IndexPage* operator->() const { return page_; }
  IndexPage& operator*() const { return *page_; }

 private:
  IndexPage* page_ = nullptr;
};

// GetPage, NewPage and FreePage for held pages. The reference gives up what it held before
// the fetch, and holds the page only when the fetch succeeds.
[[nodiscard]] inline bool GetPage(Fileblock fb, int k, std::int32_t p, PinnedPage& page) {
  page.Release();
  IndexPage* fetched = nullptr;
  if (!GetPage(fb, k, p, fetched)) return false;
  page = PinnedPage(fetched);
  return true;
}

[[nodiscard]] inline bool NewPage(Fileblock fb, std::int32_t& p, PinnedPage& page, int k) {
  page.Release();
  IndexPage* made = nullptr;
  if (!NewPage(fb, p, made, k)) return false;
  page = PinnedPage(made);
  return true;
}

// A page leaving the tree is not held: the pin goes before the slot is freed.
[[nodiscard]] inline bool FreePage(PinnedPage& page) {
  IndexPage* leaving = page;
  page.Release();
  return FreePage(leaving);
}

}  // namespace tamblin
