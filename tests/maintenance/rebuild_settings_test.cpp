// The rebuild's engine-wide settings across a start of the engine: InitEngine puts the progress
// hook back to none (the rebuild hooks that reset into the engine's start) and leaves
// AddEmptyKeys as it is; a start that is refused resets nothing.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tamblin::test {
namespace {

void Progress(KeyNumber, RecordRef, std::int32_t, void*, std::uint16_t) {}

class RebuildSettingsTest : public EngineTest {
 protected:
  void TearDown() override {
    RebuildProgressHook = nullptr;
    AddEmptyKeys = true;
    EngineTest::TearDown();
  }
};

TEST_F(RebuildSettingsTest, InitEngineResetsTheProgressHookAndNothingElse) {
  RebuildProgressHook = Progress;
  AddEmptyKeys = false;
  ExitEngine();
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(RebuildProgressHook, &Progress);  // stopping the engine leaves it
  InitEngine(0, KeepFreeForPages(pages_), 0);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(RebuildProgressHook, nullptr);
  EXPECT_FALSE(AddEmptyKeys);
}

TEST_F(RebuildSettingsTest, RefusedStartKeepsTheProgressHook) {
  RebuildProgressHook = Progress;
  InitEngine(0, KeepFreeForPages(pages_), 0);
  EXPECT_EQ(EngineError, AlreadyInitialised);
  EXPECT_EQ(RebuildProgressHook, &Progress);
}

}  // namespace
}  // namespace tamblin::test
