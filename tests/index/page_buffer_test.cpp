// The page buffer: recency order, victims, write-back and dropping.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

// The ring from the most recently used slot to LruSlot.
std::vector<BufferSlot*> Ring() {
  std::vector<BufferSlot*> order;
  BufferSlot* s = PageBuffer.LruSlot->Next;
  for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Next) order.push_back(s);
  EXPECT_EQ(order.back(), PageBuffer.LruSlot);
  // Prev links mirror Next links.
  for (BufferSlot* x : order) EXPECT_EQ(x->Next->Prev, x);
  return order;
}

class PageBufferTest : public EngineTest {
 protected:
  PageBufferTest() : EngineTest(8) {}
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("PB", 30, {5});
  }
  IndexPage* New(std::int32_t& p) {
    IndexPage* page = nullptr;
    EXPECT_TRUE(NewPage(fb_, p, page, 1)) << EngineError;
    page->ItemCount = 0;
    page->LeftmostChild = 0;
    MarkDirty(page);
    return page;
  }
  Fileblock fb_ = nullptr;
};

TEST_F(PageBufferTest, TouchingTheEnds) {
  auto before = Ring();
  TouchSlot(before.front());
  EXPECT_EQ(Ring(), before);
  BufferSlot* lru = PageBuffer.LruSlot;
  BufferSlot* lruNext = lru->Next;
  BufferSlot* lruPrev = lru->Prev;
  TouchSlot(lru);
  // Only the pointer moved: the links are as they were.
  EXPECT_EQ(PageBuffer.LruSlot, lruPrev);
  EXPECT_EQ(lru->Next, lruNext);
  EXPECT_EQ(lru->Prev, lruPrev);
  EXPECT_EQ(Ring().front(), lru);
}

TEST_F(PageBufferTest, FreedSlotsAreTheNextVictims) {
  std::int32_t numbers[8];
  IndexPage* pages[8];
  for (int i = 0; i < 8; ++i) pages[i] = New(numbers[i]);
  EXPECT_EQ(BufferedPages(fb_), 8);
  BufferSlot* freed = pages[2]->Slot;
  auto ownedBefore = Ring();
  ownedBefore.erase(std::find(ownedBefore.begin(), ownedBefore.end(), freed));
  ASSERT_TRUE(FreePage(pages[2]));
  auto after = Ring();
  EXPECT_EQ(after.back(), freed);
  after.pop_back();
  EXPECT_EQ(after, ownedBefore);  // the owned slots keep their order
  std::int32_t p = 0;
  IndexPage* again = New(p);
  EXPECT_EQ(p, numbers[2]);          // the freed page comes back from the chain
  EXPECT_EQ(again->Slot, freed);     // in the freed slot
  EXPECT_EQ(BufferedPages(fb_), 8);  // nothing else was evicted
}

TEST_F(PageBufferTest, CloseWritesDirtyPagesDropDoesNot) {
  std::int32_t p = 0;
  IndexPage* page = New(p);
  page->ItemCount = 1;
  page->Items[1].Ref = 77;
  page->Items[1].Key = "ABC";
  MarkDirty(page);
  fb_->Section(1).RootPage = p;
  fb_->Section(1).KeyCount = 1;
  CloseFileblock(fb_);
  ASSERT_TRUE(EngineOk);
  auto ix = ReadBytes("PB.IX");
  std::size_t at = static_cast<std::size_t>(p) * 874;
  EXPECT_EQ(ix[at], 1);
  EXPECT_EQ(LE32(ix, at + 6), 77);
  EXPECT_EQ(ix[at + 14], 3);
  EXPECT_EQ(LE32(ix, 16), p);  // header RootPage

  OpenFileblock(fb_, "PB", false, false, false, false);
  ASSERT_TRUE(GetPage(fb_, 1, p, page));
  EXPECT_EQ(page->Items[1].Key.Str(), "ABC");
  page->Items[1].Ref = 99;
  MarkDirty(page);
  DropPages(fb_);
  EXPECT_EQ(BufferedPages(fb_), 0);
  CloseFileblock(fb_);
  EXPECT_EQ(LE32(ReadBytes("PB.IX"), at + 6), 77);
}

TEST_F(PageBufferTest, FailedReadLeavesNoValidSlot) {
  std::int32_t p = 0;
  New(p);
  FlushPages(fb_, true);
  // A page number beyond the index's pages is refused and never becomes findable.
  IndexPage* page = nullptr;
  EXPECT_FALSE(GetPage(fb_, 1, p + 5, page));
  EXPECT_EQ(FindSlot(fb_, 1, p + 5), nullptr);
  // A page whose item count is impossible is refused as well.
  auto ix = ReadBytes("PB.IX");
  ix[static_cast<std::size_t>(p) * 874] = 63;
  WriteBytes("PB.IX", ix);
  EXPECT_FALSE(GetPage(fb_, 1, p, page));
  EXPECT_EQ(EngineError, 10170);
  EXPECT_EQ(FindSlot(fb_, 1, p), nullptr);
}

// Replays random traffic against a plain list model of the ring: a hit or a new page moves to
// the front, a victim is taken from the back, freeing gathers the free slots at the back
// keeping every order, dropping frees in place.
class PageBufferModel : public EngineTest {
 protected:
  PageBufferModel() : EngineTest(12) {}
};

TEST_F(PageBufferModel, RingOrderMatchesTheModel) {
  Fileblock a = MakeAndOpen("A", 30, {5});
  Fileblock b = MakeAndOpen("B", 30, {7});
  std::vector<BufferSlot*> model = Ring();
  std::mt19937 rng(7);
  std::vector<std::pair<Fileblock, std::int32_t>> allocated;
  auto front = [&](BufferSlot* s) {
    model.erase(std::find(model.begin(), model.end(), s));
    model.insert(model.begin(), s);
  };
  for (int step = 0; step < 4000; ++step) {
    int what = static_cast<int>(rng() % 20);
    Fileblock fb = rng() % 2 ? a : b;
    IndexPage* page = nullptr;
    if (what < 4 || allocated.empty()) {
      std::int32_t p = 0;
      BufferSlot* victim = model.back();
      ASSERT_TRUE(NewPage(fb, p, page, 1));
      ASSERT_EQ(page->Slot, victim);
      page->ItemCount = 0;
      page->LeftmostChild = 0;
      MarkDirty(page);
      allocated.push_back({fb, p});
      front(victim);
    } else if (what < 17) {
      auto [owner, p] = allocated[rng() % allocated.size()];
      BufferSlot* hit = FindSlot(owner, 1, p);
      BufferSlot* expect = hit ? hit : model.back();
      ASSERT_TRUE(GetPage(owner, 1, p, page)) << EngineError;
      ASSERT_EQ(page->Slot, expect);
      front(expect);
    } else if (what < 19) {
      std::size_t i = rng() % allocated.size();
      auto [owner, p] = allocated[i];
      ASSERT_TRUE(GetPage(owner, 1, p, page));
      front(page->Slot);
      ASSERT_TRUE(FreePage(page));
      allocated.erase(allocated.begin() + static_cast<std::ptrdiff_t>(i));
      std::stable_partition(model.begin(), model.end(), [](BufferSlot* s) { return s->Owner; });
    } else {
      ASSERT_TRUE(FlushPages(fb, false));
      DropPages(fb);
    }
    ASSERT_EQ(Ring(), model) << "step " << step;
  }
}

// A flush writes exactly the Fileblock's dirty pages, in the order a walk of the ring from
// the least recently used slot meets them, however the traffic before it scattered them.
TEST_F(PageBufferModel, FlushWritesDirtyPagesInRingOrder) {
  Fileblock a = MakeAndOpen("A", 30, {5});
  Fileblock b = MakeAndOpen("B", 30, {7});
  std::mt19937 rng(11);
  std::vector<std::pair<Fileblock, std::int32_t>> allocated;
  for (int round = 0; round < 60; ++round) {
    for (int step = 0; step < 40; ++step) {
      Fileblock fb = rng() % 2 ? a : b;
      IndexPage* page = nullptr;
      int what = static_cast<int>(rng() % 10);
      if (what < 3 || allocated.empty()) {
        std::int32_t p = 0;
        ASSERT_TRUE(NewPage(fb, p, page, 1));
        page->ItemCount = 0;
        page->LeftmostChild = 0;
        MarkDirty(page);
        allocated.push_back({fb, p});
      } else {
        auto [owner, p] = allocated[rng() % allocated.size()];
        ASSERT_TRUE(GetPage(owner, 1, p, page)) << EngineError;
        if (what < 6) MarkDirty(page);
      }
    }
    Fileblock fb = rng() % 2 ? a : b;
    std::vector<std::int64_t> expected;
    BufferSlot* s = PageBuffer.LruSlot;
    for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Prev)
      if (s->Owner == fb && s->Dirty) expected.push_back(PagePosition(*fb, 1, s->PageNumber));
    platform::FaultFiles faults;
    platform::SetFileServices(&faults);
    ASSERT_TRUE(FlushPages(fb, false));
    platform::SetFileServices(nullptr);
    std::vector<std::int64_t> written;
    // Each positioned write is a seek and a write here; the seek records the position.
    for (const auto& r : faults.Log(platform::Only(platform::FileCall::Seek)))
      written.push_back(r.Position);
    EXPECT_EQ(faults.Calls(platform::FileCall::Write), expected.size());
    ASSERT_EQ(written, expected) << "round " << round;
    s = PageBuffer.LruSlot;
    for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Next)
      ASSERT_FALSE(s->Owner == fb && s->Dirty);
  }
}

}  // namespace
}  // namespace tamblin::test
