// The page buffer's memory: a page block each, the slot records side by side in one block,
// and as many pages from a heap as when every slot record had a block of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "platform/heap.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

constexpr std::size_t PerPage = PageMemory + SlotMemory;

class PageBufferMemory : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ExitEngine();
    base_ = platform::HeapInUse();
  }
  // Starts the engine with a heap of `bytes` beyond what is in use.
  std::int32_t StartWithin(std::size_t bytes, std::int32_t keepFree = 0) {
    platform::SetHeapBudget(base_ + bytes);
    return InitEngine(0, keepFree, 0);
  }
  std::size_t base_ = 0;
};

TEST_F(PageBufferMemory, SlotRecordsLieSideBySide) {
  ASSERT_EQ(StartWithin(20 * PerPage), 20);
  std::vector<BufferSlot*> slots;
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Next) slots.push_back(s);
  std::sort(slots.begin(), slots.end());
  for (std::size_t i = 1; i < slots.size(); ++i) EXPECT_EQ(slots[i], slots[i - 1] + 1);
  for (BufferSlot* slot : slots) EXPECT_EQ(slot->Page->Slot, slot);
  ExitEngine();
  EXPECT_EQ(platform::HeapInUse(), base_);
}

// Right at and just below the room for another page and its slot record.
TEST_F(PageBufferMemory, EveryPageTakesItsSlotRecordsRoom) {
  struct Case {
    std::size_t heap;
    std::int32_t keepFree;
    std::int32_t pages;
  };
  const Case cases[] = {
      {12 * PerPage, 0, 12},
      {12 * PerPage - 1, 0, 11},
      {11 * PerPage + PageMemory, 0, 11},
      {11 * PerPage + SlotMemory, 0, 11},
      {30 * PerPage + 500, static_cast<std::int32_t>(10 * PerPage + 500), 20},
      {30 * PerPage + 499, static_cast<std::int32_t>(10 * PerPage + 500), 19},
      {(1u << 14) * PerPage, 1 << 30, 8},  // the minimum asked for
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartWithin(c.heap, c.keepFree), c.pages) << c.heap;
    EXPECT_TRUE(EngineOk) << c.heap;
    ExitEngine();
    EXPECT_EQ(platform::HeapInUse(), base_);
  }
}

// The slot records need one block: a largest free block too small for them ends the buffer
// where they still fit (with the pages each in its own block, no other limit applies).
TEST_F(PageBufferMemory, TheSlotRecordsFitTheLargestBlock) {
  platform::SetLargestBlockLimit(PageMemory);
  const auto fitting = static_cast<std::int32_t>(PageMemory / SlotMemory);
  EXPECT_EQ(StartWithin(200 * PerPage), fitting);
  EXPECT_TRUE(EngineOk);
}

// A failure of the slot records' block leaves no page usable: the start fails as one below
// the minimum does, and gives back every page.
TEST_F(PageBufferMemory, AFailedSlotBlockGivesEveryPageBack) {
  platform::SetHeapBudget(base_ + 20 * PerPage);
  platform::FailNthAllocation(21);  // 20 pages, then the slot records
  EXPECT_EQ(InitEngine(0, 0, 0), 0);
  EXPECT_EQ(CurrentError(), BufferBelowMaxHeight);
  EXPECT_FALSE(Engine.EngineInitialised);
  EXPECT_EQ(platform::HeapInUse(), base_);
  platform::FailNthAllocation(0);
  EXPECT_EQ(InitEngine(0, 0, 0), 20);
}

}  // namespace
}  // namespace tamblin::test
