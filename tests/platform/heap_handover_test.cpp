// A heap-model block handed to a plain pointer and taken back: the budget still counts it while
// the pointer holds it, and gets it back exactly once.
#include <gtest/gtest.h>

#include "platform/heap_controls.h"

namespace tamblin::platform {
namespace {

TEST(HeapHandoverTest, DetachedBlockStaysSpentUntilAdoptedBack) {
  ResetHeapModel();
  const std::size_t base = HeapInUse();
  void* table = nullptr;
  {
    HeapBlock block;
    ASSERT_TRUE(block.Allocate(48));
    table = block.Detach();
    EXPECT_FALSE(block);
    EXPECT_EQ(block.Size(), 0u);
  }
  EXPECT_EQ(HeapInUse(), base + 48);  // the owner went without releasing it
  {
    HeapBlock back = HeapBlock::Adopt(table, 48);
    EXPECT_EQ(back.Data(), table);
    EXPECT_EQ(back.Size(), 48u);
  }
  EXPECT_EQ(HeapInUse(), base);
  EXPECT_FALSE(HeapBlock::Adopt(nullptr, 48));  // nothing to take back
  EXPECT_EQ(HeapInUse(), base);
  ResetHeapModel();
}

}  // namespace
}  // namespace tamblin::platform
