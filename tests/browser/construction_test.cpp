// Building the row buffer through the heap model, and disposal.
#include <gtest/gtest.h>

#include "browser_fixture.h"
#include "platform/heap.h"
#include "platform/heap_controls.h"

namespace tamblin::test {
namespace {

using Construction = BrowserTest;

TEST_F(Construction, StartsCleared) {
  BrowserData* data = BrowserData::Create(true, fb_, 2, 7, 1, KeyString("A"), KeyString("B"),
                                          record_, false);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->MaxVarLength, 65520);
  EXPECT_EQ(data->PageRows, 7);
  EXPECT_EQ(data->LinesInUse, 2);
  EXPECT_EQ(data->CurrentRow, 1);
  EXPECT_FALSE(data->StatusOk);
  EXPECT_FALSE(data->SharedFileblock);
  EXPECT_EQ(data->LowKey.Str(), "A");
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(data->Row(i).Ref, 0);
    EXPECT_TRUE(data->Row(i).Line(2).Empty());
  }
  delete data;
}

TEST_F(Construction, TooLittleMemoryGivesNullAndLeavesNothingAllocated) {
  std::size_t inUse = platform::HeapInUse();
  std::size_t blocks = platform::HeapAllocations();
  // Every allocation of the construction fails in turn: array, first row, a middle row, last.
  for (std::uint64_t n = 1; n <= 51; ++n) {
    platform::FailNthAllocation(n);
    BrowserData* data = BrowserData::Create(true, fb_, 1, 50, 1, KeyString(), KeyString(),
                                            record_, false);
    platform::FailNthAllocation(0);
    EXPECT_EQ(data, nullptr) << n;
    delete data;
    EXPECT_EQ(platform::HeapInUse(), inUse) << n;
    EXPECT_EQ(platform::HeapAllocations(), blocks) << n;
  }
  platform::SetHeapBudget(inUse + 2000);  // room for the array and a few rows only
  EXPECT_EQ(BrowserData::Create(true, fb_, 1, 50, 1, KeyString(), KeyString(), record_, false),
            nullptr);
  EXPECT_EQ(platform::HeapInUse(), inUse);
  platform::ResetHeapModel();
  BrowserData* data = BrowserData::Create(true, fb_, 1, 50, 1, KeyString(), KeyString(), record_, false);
  ASSERT_NE(data, nullptr);
  delete data;
  EXPECT_EQ(platform::HeapInUse(), inUse);
}

TEST_F(Construction, DisposalDetachesFromTheViewOnce) {
  BrowserData& data = Browse(3);
  data.Done();
  EXPECT_EQ(view_.disposed, 1);
  EXPECT_EQ(data.Window, nullptr);
  data_.reset();  // the destructor does not run Done again
  EXPECT_EQ(view_.disposed, 1);
}

}  // namespace
}  // namespace tamblin::test
