// The call guard's refusals, the exit step's rewriting of an unexplained refusal on a
// read-only Fileblock, and the classes of error codes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/fileblock.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

TEST(ErrorClassTest, EveryRangeAndItsBorders) {
  struct Case {
    int first, last;  // codes checked: first, last and one in between
    std::uint16_t cls;
  };
  const Case cases[] = {
      {0, 0, 0},
      {9903, 9903, 1},     {10200, 10299, 1},   {10410, 10410, 1},
      {9900, 9900, 2},     {10065, 10065, 2},   {10110, 10110, 2},  {10306, 10306, 2},
      {10330, 10330, 2},   {10332, 10332, 2},   {10335, 10335, 2},  {10355, 10355, 2},
      {10397, 10397, 2},   {10399, 10399, 2},
      {10001, 10009, 3},
      {-32768, -1, 4},     {1, 9899, 4},        {9901, 9902, 4},    {9904, 10000, 4},
      {10010, 10064, 4},   {10066, 10109, 4},   {10111, 10199, 4},  {10300, 10305, 4},
      {10307, 10329, 4},   {10331, 10331, 4},   {10333, 10334, 4},  {10336, 10354, 4},
      {10356, 10396, 4},   {10398, 10398, 4},   {10400, 10409, 4},  {10411, 32767, 4},
  };
  for (const Case& c : cases) {
    for (int code : {c.first, (c.first + c.last) / 2, c.last}) {
      SavedStatus before{false, static_cast<std::int16_t>(code), 2, 0x3F00};
      RestoreStatus(before);
      EXPECT_EQ(ErrorClass(), c.cls) << "code " << code;
      // The classification runs no guard and touches no status.
      EXPECT_EQ(EngineError, code);
      EXPECT_FALSE(EngineOk);
      EXPECT_EQ(DosError, 2);
      EXPECT_EQ(DosFunction, 0x3F00);
    }
  }
  ClearStatus();
}

class GuardTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("GUARD", 30, {10, 10});
    record_ = Record(30, "first");
    RecordRef ref = 0;
    AddRecord(fb_, ref, record_.data());
    ASSERT_TRUE(EngineOk);
  }
  void ReopenReadOnly() {
    CloseFileblock(fb_);
    OpenFileblock(fb_, "GUARD", true, false, false, false);
    ASSERT_TRUE(EngineOk) << EngineError;
  }

  // Each returns the operation's result, 0 for those without one.
  struct Op {
    const char* name;
    bool writes;
    std::function<int(Fileblock)> call;
  };
  std::vector<Op> RecordOps() {
    return {
        {"GetRecord", false, [this](Fileblock fb) { GetRecord(fb, 1, buffer_.data()); return 0; }},
        {"PutRecord", true, [this](Fileblock fb) { PutRecord(fb, 1, record_.data()); return 0; }},
        {"AddRecord", true,
         [this](Fileblock fb) { RecordRef r = 0; AddRecord(fb, r, record_.data()); return int(r); }},
        {"DeleteRecord", true, [](Fileblock fb) { DeleteRecord(fb, 1); return 0; }},
        {"UsedRecords", false, [](Fileblock fb) { return int(UsedRecords(fb)); }},
        {"FlushFileblock", false, [](Fileblock fb) { FlushFileblock(fb); return 0; }},
    };
  }

  Fileblock fb_ = nullptr;
  std::vector<std::uint8_t> record_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(30);
};

TEST_F(GuardTest, InvalidFileblocksAreNeverReadThrough) {
  // A record that looks like an open one (signature words, a section table) but was never
  // opened: accepting it would act on files the engine does not own.
  FileblockRecord foreign;
  foreign.Signature[0] = SignatureWord1;
  foreign.Signature[1] = SignatureWord2;
  foreign.Sections = fb_->Sections;
  foreign.DataFile = fb_->DataFile;

  Fileblock other = MakeAndOpen("CLOSED", 30);
  Fileblock closed = other;
  CloseFileblock(other);
  ASSERT_TRUE(EngineOk);

  const std::pair<const char*, Fileblock> bad[] = {
      {"null", nullptr}, {"foreign", &foreign}, {"closed", closed}};
  for (const auto& [what, fb] : bad) {
    for (const Op& op : RecordOps()) {
      EXPECT_EQ(op.call(fb), 0) << what << " " << op.name;
      EXPECT_EQ(EngineError, 10445) << what << " " << op.name;
      EXPECT_FALSE(EngineOk) << what << " " << op.name;
    }
  }
  foreign.Sections = nullptr;
  foreign.DataFile = EngineFile{};
  // The real Fileblock was left alone.
  EXPECT_EQ(UsedRecords(fb_), 1);
}

TEST_F(GuardTest, ReadOnlyFileblockRefusesWrites) {
  ReopenReadOnly();
  for (const Op& op : RecordOps()) {
    int result = op.call(fb_);
    if (op.writes) {
      EXPECT_EQ(EngineError, 10065) << op.name;
      EXPECT_EQ(ErrorClass(), 2) << op.name;
      EXPECT_EQ(result, 0) << op.name;
    } else {
      EXPECT_TRUE(EngineOk) << op.name << " " << EngineError;
    }
  }
  EXPECT_EQ(UsedRecords(fb_), 1);
  // Without the lock check a rewrite is still a write.
  PutRecord(fb_, 1, record_.data(), true);
  EXPECT_EQ(EngineError, 10065);
}

TEST_F(GuardTest, KeyNumberMustNameAnIndex) {
  Fileblock hundred = MakeAndOpen("HUNDRED", 30, std::vector<int>(100, 10));
  struct Case {
    Fileblock fb;
    KeyNumber key;
    bool accepted;
  };
  const Case cases[] = {
      {hundred, 0, false},   {hundred, 1, true},    {hundred, 100, true},
      {hundred, 101, false}, {hundred, 255, false}, {hundred, 256, false},
      {hundred, 257, false},  // its low byte names index 1
      {hundred, 356, false},  // its low byte names index 100
      {fb_, 0, false},       {fb_, 1, true},        {fb_, 2, true},
      {fb_, 3, false},       {fb_, 257, false},     {fb_, 65535, false},
  };
  // Key reads and key changes check the number; nothing else looks at it.
  for (std::uint16_t bits : {0x0600, 0x0D00}) {
    for (const Case& c : cases) {
      EnterCall(c.fb, static_cast<std::uint16_t>(bits | (c.key & 0xFF)), c.key);
      EXPECT_EQ(EngineOk, c.accepted) << "key " << c.key << " mask " << bits;
      EXPECT_EQ(EngineError, c.accepted ? 0 : 10164) << "key " << c.key << " mask " << bits;
      LeaveCall(c.fb);
    }
  }
  for (KeyNumber key : {0, 3, 257}) {
    EnterCall(fb_, 0x0200, key);
    EXPECT_TRUE(EngineOk) << key;
    LeaveCall(fb_);
  }
}

TEST_F(GuardTest, NothingRunsBeforeInitEngine) {
  CloseFileblock(fb_);
  ExitEngine();
  ASSERT_TRUE(EngineOk);
  // The engine state is checked before the Fileblock: even null reports 10455.
  for (const Op& op : RecordOps()) {
    EXPECT_EQ(op.call(nullptr), 0) << op.name;
    EXPECT_EQ(EngineError, 10455) << op.name;
    EXPECT_EQ(ErrorClass(), 4) << op.name;
  }
}

TEST_F(GuardTest, RecursionCheckRefusesNestedCalls) {
  Engine.RecursionCheck = true;
  EnterCall(NoFileblock, 0);  // an outer operation in progress
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(UsedRecords(fb_), 0);
  EXPECT_EQ(EngineError, 10446);
  LeaveCall(NoFileblock);
  // Once no call is in progress, calls run again, one after another; a refused one
  // leaves nothing behind.
  EXPECT_EQ(UsedRecords(fb_), 1);
  EXPECT_EQ(UsedRecords(nullptr), 0);
  EXPECT_EQ(EngineError, 10445);
  EXPECT_EQ(UsedRecords(fb_), 1);
  EXPECT_TRUE(EngineOk);
  Engine.RecursionCheck = false;
}

// A read the system refuses: an unexplained refusal on a read-only Fileblock is reported as
// a lock held elsewhere, so that callers retry; specific codes pass unchanged.
TEST_F(GuardTest, RefusedReadOnReadOnlyFileblockIsALock) {
  struct Case {
    bool readOnly;
    int systemError;
    std::int16_t code;
    std::uint16_t cls;
  };
  const Case cases[] = {
      {true, platform::AccessDenied, 10397, 2},
      {false, platform::AccessDenied, 10140, 4},
      {true, platform::ErrnoBase + 5, 10397, 2},
      {true, platform::InvalidHandle, 9904, 4},
      {true, platform::DriveNotReady, 10110, 2},
      {false, platform::DriveNotReady, 10110, 2},
  };
  for (const Case& c : cases) {
    CloseFileblock(fb_);
    OpenFileblock(fb_, "GUARD", c.readOnly, false, false, false);
    ASSERT_TRUE(EngineOk) << EngineError;
    platform::FaultFiles faults;
    platform::SetFileServices(&faults);
    faults.Fail(platform::FileCall::Read, 1, c.systemError);
    GetRecord(fb_, 1, buffer_.data());
    platform::SetFileServices(nullptr);
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(EngineError, c.code) << "read-only " << c.readOnly << " error " << c.systemError;
    EXPECT_EQ(ErrorClass(), c.cls) << "read-only " << c.readOnly << " error " << c.systemError;
    // The Fileblock is still usable afterwards.
    GetRecord(fb_, 1, buffer_.data());
    EXPECT_TRUE(EngineOk);
    EXPECT_EQ(buffer_, record_);
  }
}

}  // namespace
}  // namespace tamblin::test
