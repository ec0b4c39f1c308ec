// HeapArray: objects side by side in one block of the heap model, built and destroyed with
// their owner.
#include <gtest/gtest.h>

#include <utility>

#include "platform/heap.h"
#include "platform/heap_controls.h"

namespace tamblin::platform {
namespace {

// Counts live objects in a static counter, so the tests can set what HeapArray builds and destroys
// against the bytes and blocks the heap model reports. The fixture resets the model, notes the
// starting use and leaves room for exactly 100 objects above it. Alive is not reset between tests,
// so each test has to bring it back to zero for the next one.
struct Counted {
  static inline int Alive = 0;
  int Value = 7;
  Counted() { ++Alive; }
  ~Counted() { --Alive; }
};

class HeapArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeapModel();
    base_ = HeapInUse();
    blocks_ = HeapAllocations();
    SetHeapBudget(base_ + 100 * sizeof(Counted));
  }
  void TearDown() override { ResetHeapModel(); }
  std::size_t base_ = 0, blocks_ = 0;
};

TEST_F(HeapArrayTest, OneBlockForAllObjectsReleasedWithTheOwner) {
  {
    HeapArray<Counted> a;
    ASSERT_TRUE(a.Allocate(40));
    EXPECT_EQ(a.Count(), 40u);
    EXPECT_EQ(Counted::Alive, 40);
    EXPECT_EQ(HeapInUse(), base_ + 40 * sizeof(Counted));
    EXPECT_EQ(HeapAllocations(), blocks_ + 1);
    for (const Counted& c : a) EXPECT_EQ(c.Value, 7);
    EXPECT_EQ(&a[39], a.Data() + 39);

    HeapArray<Counted> b = std::move(a);  // handed over, not copied
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(b.Count(), 40u);
    EXPECT_EQ(Counted::Alive, 40);
    // The 40 earlier objects are destroyed, so Alive reads 10 and not 50.
    ASSERT_TRUE(b.Allocate(10));  // replaces what it held
    EXPECT_EQ(Counted::Alive, 10);
    EXPECT_EQ(HeapInUse(), base_ + 10 * sizeof(Counted));
  }
  EXPECT_EQ(Counted::Alive, 0);
  EXPECT_EQ(HeapInUse(), base_);
  EXPECT_EQ(HeapAllocations(), blocks_);
}

TEST_F(HeapArrayTest, ABlockThatDoesNotFitBuildsNothing) {
  HeapArray<Counted> a;
  ASSERT_TRUE(a.Allocate(5));
  // One object over the budget of 100; the refusal also costs the array the five objects it held.
  EXPECT_FALSE(a.Allocate(101));
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(Counted::Alive, 0);
  EXPECT_EQ(HeapInUse(), base_);
  // A single object fits the budget, so only the armed failure can refuse it.
  FailNthAllocation(1);
  EXPECT_FALSE(a.Allocate(1));
  EXPECT_EQ(Counted::Alive, 0);
}

}  // namespace
}  // namespace tamblin::platform
