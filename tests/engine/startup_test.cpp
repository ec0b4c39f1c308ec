// Starting and stopping the engine.
#include <gtest/gtest.h>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "platform/heap.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

class StartupTest : public EngineTest {};

TEST_F(StartupTest, OperationsBeforeInitFail) {
  ExitEngine();
  ASSERT_TRUE(EngineOk);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "X", false, false, false, false);
  EXPECT_EQ(EngineError, 10455);
  EXPECT_EQ(UsedRecords(NoFileblock), 0);
  EXPECT_EQ(EngineError, 10455);
  ExitEngine();
  EXPECT_EQ(EngineError, 10455);
  EXPECT_EQ(ErrorClass(), 4);
  InitEngine(0, KeepFreeForPages(16), 0);
  EXPECT_TRUE(EngineOk);
}

TEST_F(StartupTest, SecondInitFailsWithoutTouchingTheBuffer) {
  std::uint16_t pages = PageBuffer.BufferPages;
  EXPECT_EQ(InitEngine(0, 0, 0), 0);
  EXPECT_EQ(EngineError, 10450);
  EXPECT_EQ(PageBuffer.BufferPages, pages);
}

TEST_F(StartupTest, PageBufferSizes) {
  ExitEngine();
  // 2^30 asks for exactly the minimum of 8 pages.
  EXPECT_EQ(InitEngine(0, 1 << 30, 0), 8);
  EXPECT_TRUE(EngineOk);
  ExitEngine();
  // 2^30 + X keeps X free: with room for only 5 pages beyond X the start fails.
  std::int32_t x = static_cast<std::int32_t>(platform::HeapFree() - 5 * (PageMemory + SlotMemory));
  EXPECT_EQ(InitEngine(0, (1 << 30) + x, 0), 5);
  EXPECT_EQ(EngineError, 10000);
  EXPECT_FALSE(Engine.EngineInitialised);
  EXPECT_EQ(platform::HeapInUse(), 0u);
  // A small heap budget: the count that fitted is reported.
  platform::SetHeapBudget(3 * (PageMemory + SlotMemory) + 100);
  EXPECT_EQ(InitEngine(0, 0, 0), 3);
  EXPECT_EQ(EngineError, 10000);
  platform::ResetHeapModel();
  // A negative budget is taken as 0: the buffer takes what the heap gives, up to 65,535 pages.
  platform::SetHeapBudget(100 * (PageMemory + SlotMemory) + 10);
  EXPECT_EQ(InitEngine(0, -5, 0), 100);
  EXPECT_TRUE(EngineOk);
  ExitEngine();
  platform::ResetHeapModel();
  EXPECT_EQ(InitEngine(0, KeepFreeForPages(20), 0), 20);
}

TEST_F(StartupTest, ExitClosesEveryFileblock) {
  Fileblock a = MakeAndOpen("A", 30, {5});
  Fileblock b = MakeAndOpen("B", 30);
  auto r = Record(30, "x");
  RecordRef ref;
  AddRecord(a, ref, r.data());
  AddRecord(b, ref, r.data());
  ExitEngine();
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(OpenList, nullptr);
  EXPECT_EQ(ReadBytes("A.DAT")[20], 0);
  EXPECT_EQ(ReadBytes("B.DAT")[20], 0);
  EXPECT_EQ(platform::HeapInUse(), 0u);
}

}  // namespace
}  // namespace tamblin::test
