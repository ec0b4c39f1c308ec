// The lock interface on a Fileblock that is not shared: fixed answers, success on valid
// Fileblocks, the guard's codes on invalid ones, and a query that keeps a pending error.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "engine/fileblock.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

struct LockOp {
  const char* name;
  bool takesFileblock;  // false: the operation concerns no Fileblock
  int answer;           // the fixed result (0 for operations without one)
  std::function<int(Fileblock)> call;
};

const std::vector<LockOp>& LockOps() {
  static const std::vector<LockOp> ops = {
      {"NoNetSupport", false, 0, [](Fileblock) { return int(NoNetSupport()); }},
      {"CurrentNetMode", false, 0, [](Fileblock) { return int(CurrentNetMode()); }},
      {"IsNetFileblock", true, 0, [](Fileblock fb) { return int(IsNetFileblock(fb)); }},
      {"IsNetFileblockKeepStatus", true, 0,
       [](Fileblock fb) { return int(IsNetFileblockKeepStatus(fb)); }},
      {"FileblockIsLocked", true, 0, [](Fileblock fb) { return int(FileblockIsLocked(fb)); }},
      {"FileblockIsReadLocked", true, 0,
       [](Fileblock fb) { return int(FileblockIsReadLocked(fb)); }},
      {"RecordIsLocked", true, 0, [](Fileblock fb) { return int(RecordIsLocked(fb, 1)); }},
      {"LockFileblock", true, 0, [](Fileblock fb) { LockFileblock(fb); return 0; }},
      {"ReadLockFileblock", true, 0, [](Fileblock fb) { ReadLockFileblock(fb); return 0; }},
      {"UnlockFileblock", true, 0, [](Fileblock fb) { UnlockFileblock(fb); return 0; }},
      {"TaskNumber", true, 0, [](Fileblock fb) { return int(TaskNumber(fb)); }},
  };
  return ops;
}

class LocksTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("LOCKS", 30, {10});
  }
  Fileblock fb_ = nullptr;
};

TEST_F(LocksTest, ValidFileblockSucceedsWithFixedAnswer) {
  for (const LockOp& op : LockOps()) {
    // A stale error must not survive a successful call (the keep-status query keeps it on
    // purpose; see below).
    ClearStatus();
    if (std::string(op.name) != "IsNetFileblockKeepStatus") SetError(10070);
    EXPECT_EQ(op.call(fb_), op.answer) << op.name;
    EXPECT_TRUE(EngineOk) << op.name;
    EXPECT_EQ(EngineError, 0) << op.name;
  }
}

TEST_F(LocksTest, InvalidFileblockKeepsAnswerAndReportsGuardCode) {
  // Carries the signature words but was never opened.
  FileblockRecord foreign;
  foreign.Signature[0] = SignatureWord1;
  foreign.Signature[1] = SignatureWord2;
  for (Fileblock bad : {Fileblock{nullptr}, Fileblock{&foreign}}) {
    for (const LockOp& op : LockOps()) {
      EXPECT_EQ(op.call(bad), op.answer) << op.name;
      // The operations without a Fileblock never look at it.
      EXPECT_EQ(EngineError, op.takesFileblock ? 10445 : 0) << op.name;
      EXPECT_EQ(EngineOk, !op.takesFileblock) << op.name;
    }
  }
}

TEST_F(LocksTest, BeforeInitEngineAnswersStandWith10455) {
  ExitEngine();
  ASSERT_TRUE(EngineOk);
  for (const LockOp& op : LockOps()) {
    EXPECT_EQ(op.call(nullptr), op.answer) << op.name;
    EXPECT_FALSE(EngineOk) << op.name;
    EXPECT_EQ(EngineError, 10455) << op.name;
  }
  // The start-up sequence asks for network support first and then starts the engine.
  EXPECT_FALSE(NoNetSupport());
  InitEngine(0, KeepFreeForPages(pages_), 0);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(EngineError, 0);
}

TEST_F(LocksTest, KeepStatusQueryPreservesPendingError) {
  std::vector<std::uint8_t> buffer(30);
  GetRecord(fb_, 7, buffer.data());  // beyond the end of the data file
  ASSERT_FALSE(EngineOk);
  const std::int16_t readError = EngineError;
  ASSERT_NE(readError, 0);
  EXPECT_FALSE(IsNetFileblockKeepStatus(fb_));
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, readError);
  // The query's own refusal replaces the pending error.
  EXPECT_FALSE(IsNetFileblockKeepStatus(nullptr));
  EXPECT_EQ(EngineError, 10445);
  // And a clean status stays clean.
  ClearStatus();
  EXPECT_FALSE(IsNetFileblockKeepStatus(fb_));
  EXPECT_TRUE(EngineOk);
}

TEST_F(LocksTest, NoRecordNumberIsLocked) {
  for (RecordRef ref : {std::numeric_limits<RecordRef>::min(), -1, 0, 1, 2, 1000,
                        std::numeric_limits<RecordRef>::max()}) {
    EXPECT_FALSE(RecordIsLocked(fb_, ref)) << ref;
    EXPECT_TRUE(EngineOk) << ref;
  }
}

TEST_F(LocksTest, EditBracketAndReadOnlyFileblock) {
  // Locks neither nest nor block: lock twice, write, unlock twice.
  auto r = Record(30, "locked");
  RecordRef ref = 0;
  LockFileblock(fb_);
  LockFileblock(fb_);
  ASSERT_TRUE(EngineOk);
  AddRecord(fb_, ref, r.data());
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_FALSE(FileblockIsLocked(fb_));
  UnlockFileblock(fb_);
  UnlockFileblock(fb_);
  EXPECT_TRUE(EngineOk);

  // Locking asks nothing of the Fileblock's write access.
  CloseFileblock(fb_);
  OpenFileblock(fb_, "LOCKS", true, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  for (auto lock : {LockFileblock, ReadLockFileblock, UnlockFileblock}) {
    lock(fb_);
    EXPECT_TRUE(EngineOk) << EngineError;
  }
}

}  // namespace
}  // namespace tamblin::test
