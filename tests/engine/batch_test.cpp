// Atomic batches in save mode: a commit makes every operation of the batch durable at once,
// with one sync of the redo log; abort, a failing operation and a power cut anywhere before
// that sync leave the Fileblock as it was before the batch.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "fileblock/batch.h"
#include "engine/engine_file.h"
#include "engine/fileblock.h"
#include "index/verify.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultFiles;

constexpr std::int32_t Len = 30;

// What a caller sees: the records in use and the entries of index 1 in key order.
struct State {
  std::map<RecordRef, std::string> records;
  std::vector<std::pair<std::string, RecordRef>> keys;
  std::int32_t used = 0, usedKeys = 0;
  bool operator==(const State&) const = default;
};

State Capture(Fileblock fb) {
  State s;
  for (RecordRef r = 1; r <= fb->Section(0).SlotCount; ++r) {
    auto bytes = Record(Len, "");
    GetRecord(fb, r, bytes.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    if (LE32(bytes, 0) == 0) s.records[r] = std::string(bytes.begin() + 4, bytes.end()).c_str();
  }
  KeyString key;
  RecordRef ref = 0;
  SearchKey(fb, 1, ref, key);
  while (EngineOk) {
    s.keys.push_back({key.Str(), ref});
    NextKey(fb, 1, ref, key);
  }
  s.used = UsedRecords(fb);
  s.usedKeys = UsedKeys(fb, 1);
  EXPECT_TRUE(VerifyFileblock(fb).empty());
  return s;
}

class BatchTest : public EngineTest {
 public:
  BatchTest() : EngineTest(16) {}
  // Records 1..40 with keys, then 2 and 4 deleted: the data chain is 4 -> 2.
  void SetUp() override {
    EngineTest::SetUp();
    Fileblock fb = MakeAndOpen("BAT", Len, {5});
    for (int i = 1; i <= 40; ++i) Add(fb, "r" + std::to_string(i));
    Remove(fb, 2, "r2");
    Remove(fb, 4, "r4");
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk);
  }
  Fileblock Open() {
    Fileblock fb = nullptr;
    OpenFileblock(fb, "BAT", false, false, true, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    return fb;
  }
  static RecordRef Add(Fileblock fb, const std::string& text) {
    auto r = Record(Len, text);
    RecordRef ref = 0;
    AddRecord(fb, ref, r.data());
    if (!EngineOk) return 0;
    KeyString key;
    key = text;
    AddKey(fb, 1, ref, key);
    return EngineOk ? ref : 0;
  }
  static bool Remove(Fileblock fb, RecordRef ref, const std::string& text) {
    KeyString key;
    key = text;
    DeleteKey(fb, 1, ref, key);
    if (!EngineOk) return false;
    DeleteRecord(fb, ref);
    return EngineOk;
  }
  // Adds enough entries to split pages, deletes some old and some new ones.
  static bool Work(Fileblock fb) {
    for (int i = 0; i < 80; ++i)
      if (!Add(fb, "n" + std::to_string(100 + i))) return false;
    return Remove(fb, 7, "r7") && Remove(fb, 41, "n100") && Remove(fb, 30, "r30") &&
           Add(fb, "again") != 0;
  }
  void SaveFiles() { SaveFileblockFiles("BAT"); }
  void RestoreFiles() { RestoreFileblockFiles("BAT"); }
};

TEST_F(BatchTest, CommitKeepsEverythingAbortNothing) {
  Fileblock fb = Open();
  State before = Capture(fb);
  BeginBatch(fb);
  ASSERT_TRUE(EngineOk);
  ASSERT_TRUE(Work(fb)) << EngineError;
  State inside = Capture(fb);  // the batch reads its own changes
  AbortBatch(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Capture(fb), before);
  EXPECT_EQ(FileLength("BAT.DIA"), 1);

  BeginBatch(fb);
  ASSERT_TRUE(Work(fb));
  CommitBatch(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Capture(fb), inside);
  EXPECT_EQ(FileLength("BAT.DIA"), 1);
  CloseFileblock(fb);
  fb = Open();
  EXPECT_EQ(Capture(fb), inside);
  CloseFileblock(fb);
}

TEST_F(BatchTest, RefusalsAndTheSlotsOfTheBatch) {
  Fileblock fb = Open();
  CommitBatch(fb);
  EXPECT_EQ(EngineError, NoBatchOpen);
  AbortBatch(fb);
  EXPECT_EQ(EngineError, NoBatchOpen);
  BeginBatch(fb);
  BeginBatch(fb);
  EXPECT_EQ(EngineError, BatchAlreadyOpen);
  auto r = Record(Len, "x");
  PutRecord(fb, 1, r.data());
  EXPECT_EQ(EngineError, NotInBatch);
  EXPECT_EQ(ErrorClass(), 4);
  // The chain's slots from before the batch are reused; one freed in it is not.
  EXPECT_EQ(Add(fb, "a"), 4);
  EXPECT_TRUE(Remove(fb, 10, "r10"));
  EXPECT_EQ(Add(fb, "b"), 41);  // 10 is the chain's head, freed in this batch
  EXPECT_EQ(Add(fb, "c"), 42);
  CommitBatch(fb);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(Add(fb, "d"), 10);  // outside the batch the chain is used as always
  EXPECT_EQ(Add(fb, "e"), 2);
  CloseFileblock(fb);

  Fileblock plain = nullptr;
  OpenFileblock(plain, "BAT", false, false, false, false);
  BeginBatch(plain);
  EXPECT_EQ(EngineError, BatchNeedsSaveMode);
  CloseFileblock(plain);
}

// A call refused before it changed anything, whatever its class, leaves the batch open and
// the batch's other operations commit: the same two entries as made without a batch.
TEST_F(BatchTest, ARefusalLeavesTheBatchOpen) {
  SaveFiles();
  Fileblock fb = Open();
  ASSERT_EQ(Add(fb, "a"), 4);
  ASSERT_EQ(Add(fb, "b"), 2);
  State expected = Capture(fb);
  CloseFileblock(fb);
  RestoreFiles();

  fb = Open();
  BeginBatch(fb);
  ASSERT_EQ(Add(fb, "a"), 4);
  auto record = Record(Len, "x");
  auto freeLink = Record(Len, "x");
  freeLink[0] = 1;
  RecordRef ref = 0;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int16_t code;
  } cases[] = {
      {"duplicate key", [&] { AddKey(fb, 1, 1, KeyString("r1")); }, DuplicateKey},
      {"key to delete missing", [&] { DeleteKey(fb, 1, 1, KeyString("zz")); }, KeyToDeleteNotFound},
      {"key too long", [&] { AddKey(fb, 1, 1, KeyString("toolong")); }, KeyTooLong},
      {"key number", [&] { AddKey(fb, 2, 1, KeyString("q")); }, InvalidKeyNumber},
      {"FreeLink not 0", [&] { AddRecord(fb, ref, freeLink.data()); }, FreeLinkNotZero},
      {"record number", [&] { DeleteRecord(fb, 999); }, RecordOutOfRange},
      {"record already free", [&] { DeleteRecord(fb, 2); }, ConsistencyEndangered},
      {"PutRecord", [&] { PutRecord(fb, 1, record.data()); }, NotInBatch},
  };
  for (auto& c : cases) {
    c.call();
    EXPECT_EQ(EngineError, c.code) << c.what;
    EXPECT_NE(ErrorClass(), 3) << c.what;
  }
  ASSERT_EQ(Add(fb, "b"), 2);
  CommitBatch(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Capture(fb), expected);
  CloseFileblock(fb);
  fb = Open();
  EXPECT_EQ(Capture(fb), expected);
  CloseFileblock(fb);
  RestoreFiles();
}

// The same code can be a refusal or a failure: a record that is free (10170) is refused and
// leaves the batch open; a damaged free chain found while taking a slot undoes the whole batch
// and is reported as undone.
TEST_F(BatchTest, ADamagedChainFoundOnTheWayUndoesTheBatch) {
  Fileblock fb = Open();
  State before = Capture(fb);
  BeginBatch(fb);
  ASSERT_EQ(Add(fb, "a"), 4);  // the chain is now 2 alone, its link -1
  DeleteRecord(fb, 2);
  EXPECT_EQ(EngineError, ConsistencyEndangered);
  std::uint8_t link[4] = {0, 0, 0, 0};  // a free slot whose link reads 0
  ClearStatus();
  WriteAt(fb->DataFile, 2 * Len, 4, link);
  ASSERT_TRUE(EngineOk);
  RecordRef ref = 0;
  auto r = Record(Len, "b");
  AddRecord(fb, ref, r.data());
  EXPECT_EQ(EngineError, AddRecordRestored);
  EXPECT_EQ(ErrorClass(), 3);
  CommitBatch(fb);
  EXPECT_EQ(EngineError, NoBatchOpen);
  // With the damage mended, what is left is the Fileblock before the batch.
  std::uint8_t end[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ClearStatus();
  WriteAt(fb->DataFile, 2 * Len, 4, end);
  EXPECT_EQ(Capture(fb), before);
  CloseFileblock(fb);
}

// A commit that failed and could not cut its block off the log again leaves the batch's fate
// to the next open: every change is refused until then, and the open replays what the log
// holds (here nothing reached it).
TEST_F(BatchTest, AfterAFailedUndoEveryChangeIsRefusedUntilTheNextOpen) {
  Fileblock fb = Open();
  State before = Capture(fb);
  BeginBatch(fb);
  ASSERT_TRUE(Remove(fb, 10, "r10"));  // frees slot 10 in the batch
  {
    FaultFiles faults;
    platform::SetFileServices(&faults);
    faults.Fail(platform::FileCall::Write, 1, platform::AccessDenied).Sticky();
    CommitBatch(fb);
    EXPECT_EQ(EngineError, RepairFailed);
    platform::SetFileServices(nullptr);
  }
  auto r = Record(Len, "lost");
  RecordRef ref = 0;
  KeyString key;
  key = "r10";
  struct Change {
    const char* name;
    std::function<void()> run;
  } changes[] = {
      {"AddRecord", [&] { AddRecord(fb, ref, r.data()); }},
      {"PutRecord", [&] { PutRecord(fb, 1, r.data()); }},
      {"DeleteRecord", [&] { DeleteRecord(fb, 1); }},
      {"AddKey", [&] { AddKey(fb, 1, 1, key); }},
      {"DeleteKey", [&] { DeleteKey(fb, 1, 1, key); }},
      {"BeginBatch", [&] { BeginBatch(fb); }},
  };
  for (const Change& change : changes) {
    change.run();
    EXPECT_EQ(EngineError, NotRepaired) << change.name;
  }
  EXPECT_EQ(ref, 0);
  CloseFileblock(fb);
  fb = Open();
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(Capture(fb), before);
  EXPECT_EQ(Add(fb, "again"), 4) << "changes are taken again once repaired";
  CloseFileblock(fb);
}

// A close inside a batch undoes the batch, and says so with a class-1 code of its own; the
// Fileblock is closed all the same.
TEST_F(BatchTest, AClosedBatchIsReportedAsRolledBack) {
  Fileblock fb = Open();
  State before = Capture(fb);
  BeginBatch(fb);
  ASSERT_TRUE(Work(fb));
  CloseFileblock(fb);
  EXPECT_EQ(EngineError, BatchRolledBack);
  EXPECT_EQ(ErrorClass(), 1);
  EXPECT_EQ(fb, nullptr);
  EXPECT_EQ(OpenList, nullptr);
  fb = Open();
  EXPECT_EQ(Capture(fb), before);
  BeginBatch(fb);
  ASSERT_NE(Add(fb, "late"), 0);
  ExitEngine();
  EXPECT_EQ(EngineError, BatchRolledBack) << "the exit reports it too";
  EXPECT_FALSE(Engine.EngineInitialised) << "and stops the engine: every Fileblock was closed";
  InitEngine(0, KeepFreeForPages(16), 0);
  ASSERT_TRUE(EngineOk);
  fb = Open();
  EXPECT_EQ(Capture(fb), before);
  CloseFileblock(fb);
}

// One entry (record + key) in a batch costs one sync, of the redo log. Two separate operations
// cost three each.
TEST_F(BatchTest, OneSyncPerPhase) {
  Fileblock fb = Open();
  FaultFiles faults;
  platform::SetFileServices(&faults);
  Add(fb, "p1");
  EXPECT_EQ(faults.Calls(platform::FileCall::Commit), 6u);
  Add(fb, "p2");  // the chain is used up: the next record is appended
  std::uint64_t before = faults.Calls(platform::FileCall::Commit);
  BeginBatch(fb);
  EXPECT_NE(Add(fb, "bat"), 0) << EngineError;
  CommitBatch(fb);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(faults.Calls(platform::FileCall::Commit) - before, 1u);
  before = faults.Calls(platform::FileCall::Commit);
  BeginBatch(fb);
  EXPECT_NE(Add(fb, "bat2"), 0) << EngineError;
  CommitBatch(fb);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(faults.Calls(platform::FileCall::Commit) - before, 1u) << "and so does the next";
  CloseFileblock(fb);
  platform::SetFileServices(nullptr);
}

// The order the redo log relies on, as the file calls show it: the commit writes the log
// alone and syncs it; the checkpoint (here at the close) writes the data and index files, syncs
// the two one beside the other, and only then empties the log and syncs that.
TEST_F(BatchTest, TheCommitSyncsTheLogAloneAndTheCheckpointEmptiesItAfterTheFiles) {
  FaultFiles faults;
  platform::SetFileServices(&faults);
  Fileblock fb = Open();
  BeginBatch(fb);
  ASSERT_TRUE(Work(fb));
  faults.ClearLog();
  CommitBatch(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  auto letters = [](const std::vector<platform::CallRecord>& log) {
    std::string seen;  // one letter per call: w(rite) or c(ommit), then the file's extension
    for (const platform::CallRecord& r : log) {
      const std::string ext = r.Path.substr(r.Path.rfind('.') + 1);
      seen += (r.Kind == platform::FileCall::Commit ? "c" : "w") + ext + " ";
    }
    return seen;
  };
  EXPECT_EQ(letters(faults.Log(platform::WritesAndCommits)), "wRDO cRDO ");
  faults.ClearLog();
  CloseFileblock(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  const std::string seen = letters(faults.Log(platform::WritesAndCommits));
  platform::SetFileServices(nullptr);
  const std::size_t dataSync = seen.find("cDAT ");
  ASSERT_NE(dataSync, std::string::npos) << seen;
  EXPECT_EQ(seen.substr(dataSync), "cDAT cIX wRDO cRDO ") << seen;
  EXPECT_EQ(seen.substr(0, dataSync).find("RDO"), std::string::npos)
      << "the log only after the files: " << seen;
  EXPECT_FALSE(fs::exists("BAT.RDO")) << "the close deletes the emptied log";
}

// The n-th file call inside the batch fails: the failing operation (or the commit) reports the
// batch undone, and the Fileblock is as before the batch. A failure the engine rides out (a
// commit that falls back to another way of flushing) leaves the batch done.
TEST_F(BatchTest, AFailureInsideUndoesTheBatch) {
  SaveFiles();
  State after;
  {
    Fileblock fb = Open();
    BeginBatch(fb);
    ASSERT_TRUE(Work(fb));
    CommitBatch(fb);
    after = Capture(fb);
    CloseFileblock(fb);
  }
  int points = 0;
  for (std::uint64_t n = 1;; ++n) {
    RestoreFiles();
    Fileblock fb = Open();
    State before = Capture(fb);
    FaultFiles faults;
    platform::SetFileServices(&faults);
    std::uint64_t start = faults.Calls();
    faults.Fail(platform::AnyCall, n, platform::AccessDenied);
    BeginBatch(fb);
    bool worked = Work(fb);
    if (worked) CommitBatch(fb);
    const bool committed = worked && EngineOk;
    if (committed) FlushFileblock(fb);  // the checkpoint: the batch into the files
    bool failed = !EngineOk;
    std::int16_t code = EngineError;
    bool reached = faults.Calls() - start >= n;
    faults.Disarm();
    platform::SetFileServices(nullptr);
    if (!reached) {
      ASSERT_FALSE(failed);
      CloseFileblock(fb);
      break;
    }
    if (!failed) {
      EXPECT_EQ(Capture(fb), after) << "call " << n;
      CloseFileblock(fb);
      continue;
    }
    ++points;
    if (committed) {
      // A checkpoint that failed is reported by its call; the batch stays, in the log.
      EXPECT_EQ(Capture(fb), after) << "call " << n << ": " << code;
      CloseFileblock(fb);
      EXPECT_TRUE(EngineOk) << "call " << n << ": the close's checkpoint: " << EngineError;
      fb = Open();
      EXPECT_EQ(Capture(fb), after) << "call " << n;
      CloseFileblock(fb);
      continue;
    }
    EXPECT_EQ(ErrorClassOf(code), 3) << "call " << n << ": " << code;
    CommitBatch(fb);
    EXPECT_EQ(EngineError, NoBatchOpen) << "call " << n;
    EXPECT_EQ(Capture(fb), before) << "call " << n;
    CloseFileblock(fb);
    fb = Open();
    EXPECT_EQ(Capture(fb), before) << "call " << n;
    CloseFileblock(fb);
  }
  EXPECT_GT(points, 25);  // the batch itself reads only; the commit and the checkpoint write
  RestoreFiles();
}

// A power cut at the n-th write or commit of the batch or of the close that checkpoints it,
// under every persistence model of the
// fault table (of the writes since each file's last commit the disk keeps all, none, all with
// the last torn, or a random subset): the files alone reopen to the state before the batch or
// after it, nothing in between.
TEST_F(BatchTest, APowerCutLeavesAllOrNothing) {
  SaveFiles();
  Fileblock fb = Open();
  State before = Capture(fb);
  BeginBatch(fb);
  ASSERT_TRUE(Work(fb));
  CommitBatch(fb);
  State after = Capture(fb);
  CloseFileblock(fb);
  int points = 0, kept = 0;
  for (int m = 0; m < static_cast<int>(platform::PowerCutModel::Count); ++m) {
    auto model = static_cast<platform::PowerCutModel>(m);
    for (std::uint64_t n = 1;; ++n) {
      RestoreFiles();
      FaultFiles faults;
      platform::SetFileServices(&faults);
      faults.PowerCut(model, static_cast<std::uint32_t>(n * 131 + m));
      fb = Open();
      faults.CrashAt(n);
      BeginBatch(fb);
      Work(fb);
      CommitBatch(fb);
      const bool answered = EngineOk && !faults.Crashed();
      CloseFileblock(fb);  // the checkpoint, and the log deleted
      bool crashed = faults.Crashed();
      AbandonEngine();
      platform::SetFileServices(nullptr);
      InitEngine(0, KeepFreeForPages(16), 0);
      if (!crashed) break;
      ++points;
      std::string where = std::string(platform::PowerCutModelName(model)) + ", crash point " +
                          std::to_string(n);
      fb = Open();
      ASSERT_NE(fb, nullptr) << where << ": " << EngineError;
      State now = Capture(fb);
      EXPECT_TRUE(now == before || now == after) << where;
      if (answered) {
        EXPECT_EQ(now, after) << where << ": the commit had answered";
      }
      if (now == after) ++kept;
      EXPECT_EQ(FileLength("BAT.DIA"), 1) << where;
      CloseFileblock(fb);
    }
  }
  std::printf("batch power-cut points tried: %d\n", points);
  EXPECT_GT(points, 60);
  EXPECT_GE(kept, 1);  // a power cut after the log's sync keeps the batch
  RestoreFiles();
}

}  // namespace
}  // namespace tamblin::test
