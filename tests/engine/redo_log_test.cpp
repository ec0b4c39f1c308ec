// The redo log of batches: a committed batch is read back before it reaches the files, the
// checkpoint puts it there, an open after a crash replays a committed log and ignores one
// that is cut short or written beside other files; and bulk writes outside save mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fileblock/batch.h"
#include "engine/bulk_writes.h"
#include "engine/fileblock.h"
#include "engine/redo_log.h"
#include "index/verify.h"
#include "maintenance/rebuild.h"
#include "platform/clock.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultFiles;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t Len = 30;

// The records in use and the entries of index 1.
struct State {
  std::vector<std::string> Records;
  std::vector<std::pair<std::string, RecordRef>> Keys;
  bool operator==(const State&) const = default;
};

State Capture(Fileblock fb) {
  State s;
  for (RecordRef r = 1; r <= fb->Section(0).SlotCount; ++r) {
    Bytes bytes(Len);
    GetRecord(fb, r, bytes.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    if (LE32(bytes, 0) == 0) s.Records.emplace_back(reinterpret_cast<const char*>(bytes.data() + 4));
  }
  KeyString key;
  RecordRef ref = 0;
  for (SearchKey(fb, 1, ref, key); EngineOk; NextKey(fb, 1, ref, key)) s.Keys.push_back({key.Str(), ref});
  ClearStatus();
  EXPECT_TRUE(VerifyFileblock(fb).empty());
  return s;
}

class RedoLogTest : public EngineTest {
 public:
  RedoLogTest() : EngineTest(16) {}
  void SetUp() override {
    EngineTest::SetUp();
    Fileblock fb = MakeAndOpen("LOG", Len, {6});
    for (int i = 1; i <= 30; ++i) Add(fb, "a" + std::to_string(i));
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk);
  }
  static Fileblock Open(bool saveMode = true, bool readOnly = false) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, "LOG", readOnly, false, saveMode, false);
    return fb;
  }
  static void Add(Fileblock fb, const std::string& text) {
    RecordRef ref = 0;
    AddRecord(fb, ref, Record(Len, text).data());
    if (EngineOk) AddKey(fb, 1, ref, KeyString(text));
  }
  // A batch of 40 entries and the removal of entry 5, committed.
  static void Batch(Fileblock fb, const std::string& prefix) {
    BeginBatch(fb);
    for (int i = 1; i <= 40; ++i) Add(fb, prefix + std::to_string(i));
    DeleteKey(fb, 1, 5, KeyString("a5"));
    DeleteRecord(fb, 5);
    CommitBatch(fb);
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  static Bytes Files() {
    Bytes all = ReadBytes("LOG.DAT");
    Bytes index = ReadBytes("LOG.IX");
    all.insert(all.end(), index.begin(), index.end());
    return all;
  }
};

// Until the checkpoint the files keep their bytes while reads see the committed batches; each
// way to a checkpoint (the next single operation, a flush, the close) puts them in the files
// and empties the log.
TEST_F(RedoLogTest, CommittedBatchesAreReadBackUntilTheCheckpointWritesThem) {
  const struct {
    const char* name;
    std::function<void(Fileblock&)> checkpoint;
  } ways[] = {
      {"a single operation", [](Fileblock& fb) { Add(fb, "single"); }},
      {"FlushFileblock", [](Fileblock& fb) { FlushFileblock(fb); }},
      {"CloseFileblock", [](Fileblock& fb) { CloseFileblock(fb); }},
  };
  SaveFileblockFiles("LOG");
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    RestoreFileblockFiles("LOG");
    Fileblock fb = Open();
    const Bytes untouched = Files();
    Batch(fb, "b");
    Batch(fb, "c");
    const State committed = Capture(fb);
    EXPECT_EQ(committed.Records.size(), 30u + 80u - 2u);
    EXPECT_EQ(Files(), untouched) << "nothing in the files before the checkpoint";
    EXPECT_GT(FileLength("LOG.RDO"), 16);
    way.checkpoint(fb);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_NE(Files(), untouched);
    if (fb) {
      const Bytes log = ReadBytes("LOG.RDO");
      ASSERT_GE(log.size(), 20u);
      EXPECT_EQ(LE32(log, 16), 0) << "the log holds no block any more";
      CloseFileblock(fb);
    }
    EXPECT_FALSE(fs::exists("LOG.RDO"));
    fb = Open(false);
    State reopened = Capture(fb);
    std::erase(reopened.Records, std::string("single"));
    std::erase_if(reopened.Keys, [](const auto& k) { return k.first == "single"; });
    EXPECT_EQ(reopened, committed);
    CloseFileblock(fb);
  }
}

// A commit checkpoints once the oldest batch in the log waited longer than 2 s: the files then
// hold every batch committed so far and the log holds none.
TEST_F(RedoLogTest, ACommitCheckpointsWhenTheOldestBatchHasWaitedLongEnough) {
  platform::ManualClock clock;
  platform::SetClock(&clock);
  Fileblock fb = Open();
  const Bytes untouched = Files();
  Batch(fb, "b");
  clock.SleepMs(1000);
  Batch(fb, "c");
  EXPECT_EQ(Files(), untouched) << "1 s: the batches wait";
  clock.SleepMs(1500);
  Batch(fb, "d");
  EXPECT_NE(Files(), untouched) << "2.5 s: the commit applied the three";
  const Bytes log = ReadBytes("LOG.RDO");
  ASSERT_GE(log.size(), 20u);
  EXPECT_EQ(LE32(log, 16), 0) << "and emptied the log";
  const State committed = Capture(fb);
  AbandonEngine();  // the program stops: what the files hold must be all three batches
  platform::SetClock(nullptr);
  InitEngine(0, KeepFreeForPages(16), 0);
  fb = Open(false);
  EXPECT_EQ(Capture(fb), committed);
  CloseFileblock(fb);
}

// A batch holds its writes in memory up to a limit: the call that finds it reached is refused
// before it changes anything, the batch stays open, and its commit keeps what came before.
TEST_F(RedoLogTest, ABatchAtItsMemoryLimitRefusesTheNextCallAndStaysOpen) {
  const std::int64_t limit = BatchHoldLimit;
  BatchHoldLimit = 4000;
  Fileblock fb = Open();
  BeginBatch(fb);
  int added = 0;
  for (; added < 1000; ++added) {
    RecordRef ref = 0;
    AddRecord(fb, ref, Record(Len, "m" + std::to_string(added)).data());
    if (!EngineOk) break;
  }
  EXPECT_EQ(EngineError, BatchTooLarge);
  EXPECT_GT(added, 10);
  EXPECT_LT(added, 1000);
  EXPECT_TRUE(FileblockInBatch(fb));
  CommitBatch(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  BatchHoldLimit = limit;
  const State committed = Capture(fb);
  EXPECT_EQ(committed.Records.size(), 30u + static_cast<std::size_t>(added)) << "every record before the refusal";
  CloseFileblock(fb);
  fb = Open();
  EXPECT_EQ(Capture(fb), committed);
  CloseFileblock(fb);
}

// The program stops with committed batches in the log alone. The next open replays them, in
// any mode but read-only, which is refused (10440) as it is for a pending journal; a log whose
// last block is cut short, or one written beside other files, commits nothing.
KeyString TextKey(void* record, KeyNumber) {
  return KeyString(std::string(static_cast<const char*>(record) + 4));
}

// A rebuild run on files whose committed batches still wait in the log rebuilds from the
// records the batches left, not from the older ones the data file holds until the checkpoint.
TEST_F(RedoLogTest, ARebuildStartsFromTheCommittedBatches) {
  Fileblock fb = Open();
  Batch(fb, "b");
  const State committed = Capture(fb);
  AbandonEngine();  // the program stops before the checkpoint
  InitEngine(0, KeepFreeForPages(16), 0);
  std::vector<KeyDescription> keys(MaxIndexes);
  keys[0] = {6, false};
  RebuildFileblock("LOG", Len, 1, keys.data(), TextKey);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_FALSE(fs::exists("LOG.RDO"));
  fb = Open(false);
  ASSERT_TRUE(EngineOk) << EngineError;
  const State rebuilt = Capture(fb);
  EXPECT_EQ(rebuilt.Records, committed.Records);
  ASSERT_EQ(rebuilt.Keys.size(), committed.Keys.size());
  for (std::size_t i = 0; i < rebuilt.Keys.size(); ++i)
    EXPECT_EQ(rebuilt.Keys[i].first, committed.Keys[i].first) << i;
  CloseFileblock(fb);
}

TEST_F(RedoLogTest, AnOpenReplaysWhatTheLogCommitsAndNothingElse) {
  Fileblock fb = Open();
  const State before = Capture(fb);
  Batch(fb, "b");
  const State first = Capture(fb);
  Batch(fb, "c");
  const State both = Capture(fb);
  AbandonEngine();  // the program stops
  InitEngine(0, KeepFreeForPages(16), 0);
  SaveFileblockFiles("LOG");
  const Bytes log = ReadBytes("LOG.RDO");
  // Where the blocks end, from their heads: 32 bytes and their pieces each.
  const std::size_t firstBlockEnd = 16 + 32 + static_cast<std::size_t>(LE32(log, 16 + 16));
  const std::size_t secondBlockEnd =
      firstBlockEnd + 32 + static_cast<std::size_t>(LE32(log, firstBlockEnd + 16));
  const struct {
    const char* what;
    std::function<void()> leave;
    bool saveMode;
    const State* expected;
  } cases[] = {
      {"the whole log, save mode", [] {}, true, &both},
      {"the whole log, plain mode", [] {}, false, &both},
      {"the second block one byte short",
       [&] { WriteBytes("LOG.RDO", Bytes(log.begin(), log.begin() + secondBlockEnd - 1)); }, true, &first},
      {"a bit of the second block flipped",
       [&] {
         Bytes flipped = log;
         flipped[firstBlockEnd + 40] ^= 4;
         WriteBytes("LOG.RDO", flipped);
       },
       true, &first},
      {"the log beside files of another stamp",
       [&] {
         Bytes data = ReadBytes("LOG.DAT");
         data[17] ^= 1;  // the journal stamp
         WriteBytes("LOG.DAT", data);
       },
       true, &before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreFileblockFiles("LOG");
    WriteBytes("LOG.RDO", log);
    c.leave();
    fb = Open(c.saveMode);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_FALSE(fs::exists("LOG.RDO")) << "the open deletes the log it consumed";
    EXPECT_EQ(Capture(fb), *c.expected);
    CloseFileblock(fb);
  }
  RestoreFileblockFiles("LOG");
  WriteBytes("LOG.RDO", log);
  const Bytes files = Files();
  fb = Open(false, true);
  EXPECT_EQ(EngineError, NoDialogReadOnly);
  EXPECT_EQ(fb, nullptr);
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(ReadBytes("LOG.RDO"), log);
}

// Bulk writes leave the files byte for byte as the same operations without them, and hold
// every write until the end, where the appended records go out in one write; a flush inside
// writes what is held and leaves the scope open. Refusals: save mode, a second scope, an end
// without one.
TEST_F(RedoLogTest, BulkWritesEndAsPlainModeEndsInLargeWrites) {
  SaveFileblockFiles("LOG");
  auto work = [](Fileblock fb, int from) {
    for (int i = from; i < from + 200; ++i) Add(fb, "z" + std::to_string(i));
    DeleteKey(fb, 1, 7, KeyString("a7"));
    DeleteRecord(fb, 7);
  };
  Fileblock fb = Open(false);
  work(fb, 0);
  FlushFileblock(fb);
  work(fb, 1000);
  CloseFileblock(fb);
  const Bytes plain = Files();

  RestoreFileblockFiles("LOG");
  fb = Open(false);
  FaultFiles faults;
  platform::SetFileServices(&faults);
  BeginBulkWrites(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  BeginBulkWrites(fb);
  EXPECT_EQ(EngineError, BulkAlreadyOpen);
  const std::uint64_t writesBefore = faults.Calls(platform::FileCall::Write);
  work(fb, 0);
  EXPECT_EQ(faults.Calls(platform::FileCall::Write), writesBefore) << "nothing written inside";
  const State inside = Capture(fb);
  FlushFileblock(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Capture(fb), inside);
  work(fb, 1000);
  faults.ClearLog();
  EndBulkWrites(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  int dataWrites = 0;
  for (const platform::CallRecord& r : faults.Log(platform::WritesAndCommits))
    if (r.Kind == platform::FileCall::Write && r.Path.ends_with(".DAT")) ++dataWrites;
  EXPECT_LE(dataWrites, 3) << "the 200 records in one write, a freed link in another";
  EndBulkWrites(fb);
  EXPECT_EQ(EngineError, NoBulkOpen);
  CloseFileblock(fb);
  platform::SetFileServices(nullptr);
  EXPECT_EQ(Files(), plain);

  fb = Open(true);
  BeginBulkWrites(fb);
  EXPECT_EQ(EngineError, BulkNeedsPlainMode);
  CloseFileblock(fb);
}

// A write of the held bytes that fails is reported by the end of the scope, and the Fileblock
// is left to be rebuilt, as after any failed write outside save mode.
TEST_F(RedoLogTest, ABulkWriteThatFailsLeavesTheFileblockToBeRebuilt) {
  Fileblock fb = Open(false);
  BeginBulkWrites(fb);
  for (int i = 0; i < 50; ++i) Add(fb, "f" + std::to_string(i));
  {
    FaultFiles faults;
    platform::SetFileServices(&faults);
    faults.Fail(platform::Only(platform::FileCall::Write), 1, platform::AccessDenied);
    EndBulkWrites(fb);
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(DosError, platform::AccessDenied);
    platform::SetFileServices(nullptr);
  }
  CloseFileblock(fb);
  EXPECT_EQ(EngineError, NotClosedCorrectly);
  fb = Open(false);
  EXPECT_EQ(EngineError, NeedsRebuild);
}

}  // namespace
}  // namespace tamblin::test
