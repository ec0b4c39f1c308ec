// Pinned pages: a held page keeps its slot while others are fetched, the buffer passes pinned
// slots over when it chooses a victim and refuses a fetch when every slot is pinned, and the
// key changes, with the smallest buffer, never find a pinned slot in the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "index/pinned_page.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

class PinnedPageTest : public EngineTest {
 protected:
  PinnedPageTest() : EngineTest(8) {}
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("PIN", 30, {5});
    AddBlankRecords(fb_, 3000);  // the records its keys name
  }
  // A new empty page marked for writing, so that it can be evicted and read back.
  std::int32_t New() {
    std::int32_t p = 0;
    IndexPage* page = nullptr;
    EXPECT_TRUE(NewPage(fb_, p, page, 1)) << EngineError;
    page->ItemCount = 0;
    page->LeftmostChild = 0;
    MarkDirty(page);
    return p;
  }
  IndexPage* Fetch(std::int32_t p) {
    IndexPage* page = nullptr;
    EXPECT_TRUE(GetPage(fb_, 1, p, page)) << EngineError;
    return page;
  }
  Fileblock fb_ = nullptr;
};

TEST_F(PinnedPageTest, AReferenceHoldsOnePinUntilItGoes) {
  std::int32_t p = New();
  PinnedPage a;
  ASSERT_TRUE(GetPage(fb_, 1, p, a));
  BufferSlot* slot = a->Slot;
  EXPECT_EQ(slot->Pins, 1);
  PinnedPage b = std::move(a);
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(slot->Pins, 1);
  {
    PinnedPage c;
    ASSERT_TRUE(GetPage(fb_, 1, p, c));
    EXPECT_EQ(slot->Pins, 2);
  }
  EXPECT_EQ(slot->Pins, 1);
  b.Release();
  b.Release();
  EXPECT_EQ(slot->Pins, 0);
  // A reference gives up what it held before a fetch, and holds nothing after a failed one.
  ASSERT_TRUE(GetPage(fb_, 1, p, b));
  EXPECT_FALSE(GetPage(fb_, 1, p + 5, b));
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_EQ(slot->Pins, 0);
  ClearStatus();
  // Freeing through a reference gives the pin back first; the slot is free and unpinned.
  ASSERT_TRUE(GetPage(fb_, 1, p, b));
  ASSERT_TRUE(FreePage(b));
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_EQ(slot->Pins, 0);
  EXPECT_EQ(slot->Owner, nullptr);
}

// A held page that has become the least recently used stays where it is: the next victim is
// the least recently used slot that is not pinned. Released, it is the next victim again.
TEST_F(PinnedPageTest, AHeldPageIsPassedOverAndKeepsItsPlace) {
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 8; ++i) numbers.push_back(New());
  PinnedPage held;
  ASSERT_TRUE(GetPage(fb_, 1, numbers[0], held));
  held->ItemCount = 1;
  held->Items[1].Ref = 4711;
  held->Items[1].Key = "HELD";
  MarkDirty(held);
  for (int i = 1; i < 8; ++i) Fetch(numbers[i]);
  BufferSlot* heldSlot = held->Slot;
  ASSERT_EQ(PageBuffer.LruSlot, heldSlot);
  BufferSlot* nextOlder = heldSlot->Prev;  // the slot of numbers[1]

  PinEventCounts before = PinEvents;
  std::int32_t p = 0;
  IndexPage* page = nullptr;
  ASSERT_TRUE(NewPage(fb_, p, page, 1)) << EngineError;
  EXPECT_EQ(page->Slot, nextOlder);
  EXPECT_EQ(PinEvents.PassedOver, before.PassedOver + 1);
  EXPECT_EQ(FindSlot(fb_, 1, numbers[0]), heldSlot);
  EXPECT_EQ(FindSlot(fb_, 1, numbers[1]), nullptr);
  EXPECT_EQ(held->Items[1].Ref, 4711);
  EXPECT_EQ(held->Items[1].Key.Str(), "HELD");

  held.Release();
  page = Fetch(numbers[1]);
  EXPECT_EQ(page->Slot, heldSlot);
  EXPECT_EQ(PinEvents.PassedOver, before.PassedOver + 1);
  // The held page's change was written when its slot went.
  page = Fetch(numbers[0]);
  EXPECT_EQ(page->Items[1].Ref, 4711);
}

// With every slot pinned the buffer reuses no page: the fetch fails (an assertion stops a
// debug build there), nothing held is disturbed, and no page number is handed out.
TEST_F(PinnedPageTest, AFetchWithEverySlotPinnedIsRefused) {
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 9; ++i) numbers.push_back(New());
  std::vector<PinnedPage> held(8);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(GetPage(fb_, 1, numbers[i + 1], held[i]));
  const std::int32_t pagesBefore = fb_->Section(1).SlotCount;
  [[maybe_unused]] const PinEventCounts before = PinEvents;  // checked where the fetch returns

  IndexPage* page = nullptr;
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(GetPage(fb_, 1, numbers[0], page)), "page in use");
  std::int32_t p = 0;
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(NewPage(fb_, p, page, 1)), "page in use");
#ifdef NDEBUG
  EXPECT_EQ(EngineError, EveryPagePinned);
  EXPECT_EQ(PinEvents.Refused, before.Refused + 2);
#endif
  EXPECT_EQ(fb_->Section(1).SlotCount, pagesBefore);
  EXPECT_EQ(FindSlot(fb_, 1, numbers[0]), nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(FindSlot(fb_, 1, numbers[i + 1]), held[i]->Slot);
  ClearStatus();

  BufferSlot* freed = held[3]->Slot;
  held[3].Release();
  page = Fetch(numbers[0]);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Slot, freed);
}

// Key insertions and deletions through a tree of three and more levels with the smallest page
// buffer: no change ever holds the least recently used page, so victims come in plain
// least-recently-used order, and every pin is given back.
class PinnedPagesInKeyChanges : public EngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  PinnedPagesInKeyChanges() : EngineTest(8) {}
};

TEST_P(PinnedPagesInKeyChanges, NothingPinnedStandsInTheWay) {
  const bool saveMode = GetParam();
  Fileblock fb = MakeAndOpen("KEYS", 40, {30}, {false}, saveMode);
  AddBlankRecords(fb, 6000);  // the records its keys name
  const int count = saveMode ? 3000 : 6000;  // save mode syncs every change
  std::vector<int> values(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = i;
  std::mt19937 rng(5);
  std::shuffle(values.begin(), values.end(), rng);
  auto keyOf = [](int v) {
    char text[32];
    std::snprintf(text, sizeof text, "%08d-%021d", v * 7919 % 100000, v);
    return KeyString(text);
  };
  PinEventCounts before = PinEvents;
  for (int v : values) {
    AddKey(fb, 1, v + 1, keyOf(v));
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  int levels = 0;
  for (std::int32_t p = fb->Section(1).RootPage; p != 0; ++levels) {
    IndexPage* page = nullptr;
    ASSERT_TRUE(GetPage(fb, 1, p, page));
    p = page->LeftmostChild;
  }
  EXPECT_GE(levels, 3);
  std::shuffle(values.begin(), values.end(), rng);
  for (std::size_t i = 0; i + 10 < values.size(); ++i) {
    DeleteKey(fb, 1, values[i] + 1, keyOf(values[i]));
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  EXPECT_EQ(PinEvents.PassedOver, before.PassedOver);
  EXPECT_EQ(PinEvents.Refused, before.Refused);
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Next) EXPECT_EQ(s->Pins, 0);
  EXPECT_EQ(UsedKeys(fb, 1), 10);
  EXPECT_TRUE(VerifyFileblock(fb).empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, PinnedPagesInKeyChanges, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SaveMode" : "Plain"; });

}  // namespace
}  // namespace tamblin::test
