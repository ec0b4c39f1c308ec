// The heap model: budget, largest-block cap and armed allocation failures.
#include <gtest/gtest.h>

#include <vector>

#include "platform/heap_controls.h"

namespace tamblin::platform {
namespace {

// Checks the accounting of the heap model, whose state is shared by the whole process. Each test
// starts from a reset model with exactly 10000 bytes free above what was already in use, so the
// expected figures do not depend on earlier allocations. A release has to name the size that was
// allocated, since that is the amount given back to the budget. The reset afterwards keeps caps,
// budgets and armed failures from reaching other tests.
class HeapModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeapModel();
    base_ = HeapInUse();
    SetHeapBudget(base_ + 10000);
  }
  void TearDown() override { ResetHeapModel(); }
  std::size_t base_ = 0;
};

TEST_F(HeapModelTest, AllocationsSpendTheBudgetAndReleasesReturnIt) {
  EXPECT_EQ(HeapFree(), 10000u);
  std::size_t blocks = HeapAllocations();
  void* a = HeapAllocate(4000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapFree(), 6000u);
  EXPECT_EQ(HeapAllocations(), blocks + 1);
  // One byte more than the 6000 left. The refusal spends nothing, as the next request for all 6000
  // still succeeds.
  EXPECT_EQ(HeapAllocate(6001), nullptr);
  void* b = HeapAllocate(6000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(HeapFree(), 0u);
  EXPECT_EQ(HeapLargestBlock(), 0u);
  EXPECT_EQ(HeapAllocate(0), nullptr);  // even an empty block takes a byte
  HeapRelease(a, 4000);
  HeapRelease(b, 6000);
  HeapRelease(nullptr, 123);  // releasing nothing changes nothing
  EXPECT_EQ(HeapFree(), 10000u);
  EXPECT_EQ(HeapInUse(), base_);
  EXPECT_EQ(HeapAllocations(), blocks);
}

TEST_F(HeapModelTest, TheLargestBlockIsCappedButNeverAboveWhatIsFree) {
  struct Case {
    std::size_t cap, largest;
  };
  // A cap of 0 means no cap, so all 10000 free bytes can go in one block; a cap of 20000 is
  // likewise held down to the 10000 that are free.
  const Case cases[] = {{0, 10000}, {3000, 3000}, {10000, 10000}, {20000, 10000}};
  for (const Case& c : cases) {
    SetLargestBlockLimit(c.cap);
    EXPECT_EQ(HeapLargestBlock(), c.largest) << c.cap;
    EXPECT_EQ(HeapAllocate(c.largest + 1), nullptr) << c.cap;
    void* p = HeapAllocate(c.largest);
    EXPECT_NE(p, nullptr) << c.cap;
    HeapRelease(p, c.largest);
    EXPECT_EQ(HeapFree(), 10000u);  // the cap does not shrink the free memory
  }
}

TEST_F(HeapModelTest, FailNthAllocationCountsFromNowAndFiresOnce) {
  FailNthAllocation(3);
  std::uint64_t calls = HeapAllocateCalls();
  std::vector<bool> got;
  for (int i = 0; i < 5; ++i) {
    void* p = HeapAllocate(10);
    got.push_back(p != nullptr);
    // On the third pass p is null, which HeapRelease accepts.
    HeapRelease(p, 10);
  }
  EXPECT_EQ(got, (std::vector<bool>{true, true, false, true, true}));
  // The refused call is counted as well.
  EXPECT_EQ(HeapAllocateCalls(), calls + 5);

  FailNthAllocation(1);
  FailNthAllocation(0);  // disarmed again
  void* p = HeapAllocate(10);
  EXPECT_NE(p, nullptr);
  HeapRelease(p, 10);
}

TEST_F(HeapModelTest, ResetRestoresTheDefaults) {
  SetLargestBlockLimit(5);
  FailNthAllocation(1);
  ResetHeapModel();
  // The reset also drops the budget set in SetUp, so the free bytes are reckoned from
  // DefaultHeapBudget.
  EXPECT_EQ(HeapFree(), DefaultHeapBudget - HeapInUse());
  EXPECT_EQ(HeapLargestBlock(), HeapFree());
  void* p = HeapAllocate(100);
  EXPECT_NE(p, nullptr);
  HeapRelease(p, 100);
}

TEST_F(HeapModelTest, ArenaBlocksSpendTheBudgetAsOtherBlocksDo) {
  std::size_t blocks = HeapAllocations();
  HeapArena arena;
  // The reservation may fail. The budget checks below hold either way; only the spacing check
  // depends on it.
  const bool reserved = arena.Reserve(1000, 10);
  std::vector<std::uint8_t*> got;
  for (int i = 0; i < 10; ++i) {
    got.push_back(static_cast<std::uint8_t*>(arena.Allocate(1000)));
    ASSERT_NE(got.back(), nullptr) << i;
    got.back()[999] = 1;  // the whole block is there
  }
  EXPECT_EQ(HeapFree(), 0u);
  EXPECT_EQ(arena.Allocate(1), nullptr);  // beyond the budget, arena or not
  EXPECT_EQ(HeapAllocations(), blocks + 10);
  // Blocks of 1000 bytes start 1024 apart, yet the budget is charged only the 1000 asked for: ten
  // of them use up exactly 10000.
  if (reserved) {
    // One after another, each on a cache line of its own.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(got[i] - got[i - 1], 1024) << i;
  }
  for (std::uint8_t* block : got) HeapRelease(block, 1000);
  EXPECT_EQ(HeapFree(), 10000u);
  EXPECT_EQ(HeapAllocations(), blocks);
  // The budget is whole again here, so a lack of free bytes cannot be the reason for the null.
  FailNthAllocation(1);
  EXPECT_EQ(arena.Allocate(8), nullptr);  // armed failures apply too
  arena.Unreserve();
}

}  // namespace
}  // namespace tamblin::platform
