// Save-mode key operations that change no page: a duplicate AddKey and a DeleteKey of a key
// that is not there. Their journal holds the header record alone (a changing operation sends
// it out in one write with its pages), so they are the ones that reach a failing header
// record write at the end of a key operation. Every file call fails in turn, every write is
// cut short in turn, and a crash comes at every write and commit: each time the Fileblock
// must be as before, in memory and from its files, and the journal must be gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/fileblock.h"
#include "engine/journal_records.h"
#include "index/verify.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultFiles;
using platform::FileCall;

constexpr const char* Name = "LONE";

std::string KeyOf(int i) { return "k" + std::to_string(10000 + i); }

// The entries of index 1 in order and the header counts.
struct IndexState {
  std::vector<std::pair<std::string, RecordRef>> entries;
  std::int32_t keyCount = 0, slotCount = 0, freeCount = 0;
  bool operator==(const IndexState&) const = default;
};

IndexState Capture(Fileblock fb) {
  IndexState s;
  s.keyCount = fb->Section(1).KeyCount;
  s.slotCount = fb->Section(1).SlotCount;
  s.freeCount = fb->Section(1).FreeCount;
  RecordRef ref = 0;
  KeyString key;
  SearchKey(fb, 1, ref, key);
  while (EngineOk) {
    s.entries.push_back({key.Str(), ref});
    NextKey(fb, 1, ref, key);
  }
  ClearStatus();
  return s;
}

struct Case {
  const char* Name;
  std::function<void(Fileblock)> Run;
  std::int16_t Refusal;   // what the operation says when nothing fails
  std::int16_t Restored;  // what it says when a failure was undone
};

const Case Cases[] = {
    {"duplicate AddKey", [](Fileblock fb) { AddKey(fb, 1, 99, KeyOf(7)); }, DuplicateKey,
     AddKeyRestored},
    {"DeleteKey of a missing key", [](Fileblock fb) { DeleteKey(fb, 1, 7, KeyOf(5000)); },
     KeyToDeleteNotFound, DeleteKeyRestored},
};

class LoneHeaderRecordSweep : public EngineTest {
 protected:
  LoneHeaderRecordSweep() : EngineTest(16) {}

  void SetUp() override {
    EngineTest::SetUp();
    Fileblock fb = MakeAndOpen(Name, 24, {8});
    AddBlankRecords(fb, 3000);  // the records its keys name
    for (int i = 0; i < 300; ++i) AddKey(fb, 1, i + 1, KeyOf(i));
    ASSERT_TRUE(EngineOk) << EngineError;
    CloseFileblock(fb);
    SaveFileblockFiles(Name);
  }

  Fileblock OpenSave() {
    Fileblock fb = nullptr;
    OpenFileblock(fb, Name, false, false, true, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    return fb;
  }

  void Restart() {
    AbandonEngine();
    platform::SetFileServices(nullptr);
    InitEngine(0, KeepFreeForPages(pages_), 0);
    ASSERT_TRUE(EngineOk);
  }

  // After a failure or crash: the files alone give the state before, soundly.
  void ExpectBeforeFromTheFiles(const IndexState& before, const std::string& where) {
    Fileblock fb = OpenSave();
    ASSERT_NE(fb, nullptr) << where;
    EXPECT_EQ(Capture(fb), before) << where;
    auto problems = VerifyFileblock(fb);
    EXPECT_TRUE(problems.empty()) << where << ": " << problems.front();
    EXPECT_EQ(FileLength(std::string(Name) + ".DIA"), 1) << where;
    CloseFileblock(fb);
  }

  // Arms the n-th fault (fail, or cut short when `shorten`) for n = 1, 2, ... until the
  // operation makes fewer calls; returns the number of faults that made it fail.
  int FaultSweep(const Case& c, bool shorten) {
    int points = 0;
    for (std::uint64_t n = 1; n < 500; ++n) {
      RestoreFileblockFiles(Name);
      Fileblock fb = OpenSave();
      IndexState before = Capture(fb);
      FaultFiles faults;
      platform::SetFileServices(&faults);
      if (shorten)
        faults.Shorten(FileCall::Write, n);
      else
        faults.Fail(platform::AnyCall, n, platform::AccessDenied);
      c.Run(fb);
      std::int16_t code = EngineError;
      bool reached =
          faults.Calls(shorten ? platform::Only(FileCall::Write) : platform::AnyCall) >= n;
      platform::SetFileServices(nullptr);
      std::string where = std::string(c.Name) +
                          (shorten ? ", write cut short " : ", call failing ") + std::to_string(n);
      if (!reached) {
        EXPECT_EQ(code, c.Refusal) << where;
        CloseFileblock(fb);
        break;
      }
      if (code != c.Refusal) {
        ++points;
        EXPECT_EQ(code, c.Restored) << where;
      }
      EXPECT_EQ(Capture(fb), before) << where;
      CloseFileblock(fb);
      ExpectBeforeFromTheFiles(before, where);
    }
    return points;
  }

  // A crash at the n-th write or commit for n = 1, 2, ... until the operation makes fewer.
  int CrashSweep(const Case& c) {
    int points = 0;
    for (std::uint64_t n = 1; n < 500; ++n) {
      RestoreFileblockFiles(Name);
      FaultFiles faults;
      platform::SetFileServices(&faults);
      Fileblock fb = OpenSave();
      IndexState before = Capture(fb);
      faults.CrashAt(n);
      c.Run(fb);
      bool crashed = faults.Crashed();
      Restart();
      if (!crashed) break;
      ++points;
      ExpectBeforeFromTheFiles(before, std::string(c.Name) + ", crash at " + std::to_string(n));
    }
    return points;
  }
};

TEST_F(LoneHeaderRecordSweep, EveryFaultAndCrashLeavesTheFileblockAsBefore) {
  int faults = 0, crashes = 0;
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    // Nothing failing: the refusal, and the journal holds one header record until it ends.
    RestoreFileblockFiles(Name);
    {
      FaultFiles log;  // installed before the open, so that it knows the files' names
      platform::SetFileServices(&log);
      Fileblock fb = OpenSave();
      log.ClearLog();
      c.Run(fb);
      EXPECT_EQ(EngineError, c.Refusal);
      platform::SetFileServices(nullptr);
      int journalWrites = 0;
      for (const auto& r : log.Log(platform::Only(FileCall::Write)))
        if (r.Path == std::string(Name) + ".DIA" && r.Length > 0) {
          ++journalWrites;
          EXPECT_EQ(r.Length, static_cast<std::uint32_t>(HeaderRecord::EncodedLength));
        }
      EXPECT_EQ(journalWrites, 1);
      CloseFileblock(fb);
    }
    faults += FaultSweep(c, false) + FaultSweep(c, true);
    crashes += CrashSweep(c);
  }
  std::printf("lone header records: %d crash points, %d fault points\n", crashes, faults);
  EXPECT_GT(faults, 0);
  EXPECT_GT(crashes, 0);
}

}  // namespace
}  // namespace tamblin::test
