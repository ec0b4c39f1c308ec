// One Fileblock shared by several opens in this program: each open is its own task with its
// own caches, and the byte-range locks of two opens conflict as two programs' do, so the
// locks, the task slots and the caches kept true are seen here without other processes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/byte_order.h"
#include "fileblock/batch.h"
#include "fileblock/startup_internal.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

constexpr std::int32_t Length = 30;

class SharedFileblockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ExitEngine();
    InitEngine(MsNetShare, KeepFreeForPages(pages_), 0);
    ASSERT_TRUE(EngineOk);
    Fileblock fb = MakeAndOpen("SHARED", Length, {8, 4}, {false, true});
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk);
  }
  static Fileblock OpenShared(const char* name = "SHARED") {
    Fileblock fb = nullptr;
    OpenFileblock(fb, name, false, false, false, true);
    EXPECT_TRUE(EngineOk) << EngineError;
    return fb;
  }
  static RecordRef AddWithKey(Fileblock fb, const std::string& key) {
    auto r = Record(Length, key);
    RecordRef ref = 0;
    AddRecord(fb, ref, r.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    AddKey(fb, 1, ref, key);
    EXPECT_TRUE(EngineOk) << EngineError;
    return ref;
  }
};

TEST_F(SharedFileblockTest, EachOpenSeesTheOthersChanges) {
  Fileblock a = OpenShared(), b = OpenShared();
  EXPECT_TRUE(IsNetFileblock(a));
  EXPECT_FALSE(a->MapIndexPages);  // pages come from the buffer, which the locks keep true
  EXPECT_EQ(UsedKeys(b, 1), 0);  // b's copy of the index header, read now
  // Enough keys to split pages that b holds in its buffer.
  std::vector<std::pair<std::string, RecordRef>> expected;
  for (int i = 0; i < 150; ++i) {
    char key[9];
    std::snprintf(key, sizeof key, "k%05d", (i * 37) % 150);
    expected.emplace_back(key, AddWithKey(a, key));
    if (i % 50 == 0) {
      EXPECT_EQ(UsedKeys(b, 1), i + 1);
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(IndexEntries(b, 1), expected);
  EXPECT_EQ(UsedRecords(b), 150);
  // b changes; a's pages and headers are the stale ones now.
  for (int i = 0; i < 150; i += 2) {
    DeleteKey(b, 1, expected[static_cast<std::size_t>(i)].second, expected[static_cast<std::size_t>(i)].first);
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  std::erase_if(expected, [&](const auto& e) { return (&e - expected.data()) % 2 == 0; });
  EXPECT_EQ(IndexEntries(a, 1), expected);
  RecordRef ref = 0;
  AddRecord(b, ref, Record(Length, "late").data());  // b takes the next slot, which a counts
  EXPECT_EQ(UsedRecords(a), 151);
  CloseFileblock(a);
  CloseFileblock(b);
  EXPECT_TRUE(EngineOk);
}

TEST_F(SharedFileblockTest, LocksConflictAndNest) {
  Fileblock a = OpenShared(), b = OpenShared();
  EXPECT_EQ(TaskNumber(a), 0);
  EXPECT_EQ(TaskNumber(b), 1);
  RecordRef ref = AddWithKey(a, "one");
  LockFileblock(a);
  LockFileblock(a);
  ASSERT_TRUE(EngineOk);
  EXPECT_TRUE(FileblockIsLocked(a));
  EXPECT_FALSE(FileblockIsLocked(b));
  struct Refusal {
    const char* what;
    std::function<void()> call;
    std::int16_t code;
  };
  std::vector<std::uint8_t> buffer(Length);
  const std::vector<Refusal> refused = {
      {"LockFileblock", [&] { LockFileblock(b); }, 10330},
      {"ReadLockFileblock", [&] { ReadLockFileblock(b); }, 10332},
      {"AddRecord", [&] { AddRecord(b, ref, buffer.data()); }, 10355},
      {"GetRecord", [&] { GetRecord(b, 1, buffer.data()); }, 10355},
      {"UsedKeys", [&] { UsedKeys(b, 1); }, 10355},
  };
  for (const Refusal& r : refused) {
    r.call();
    EXPECT_EQ(EngineError, r.code) << r.what;
    EXPECT_EQ(ErrorClass(), 2) << r.what;
  }
  UnlockFileblock(a);
  EXPECT_TRUE(FileblockIsLocked(a));  // one take is still held
  UnlockFileblock(a);
  EXPECT_FALSE(FileblockIsLocked(a));
  UnlockFileblock(a);
  EXPECT_EQ(EngineError, 10340);

  // Read locks share; a change or the exclusive lock under one's own read lock is refused.
  ReadLockFileblock(a);
  ReadLockFileblock(b);
  ASSERT_TRUE(EngineOk);
  EXPECT_TRUE(FileblockIsReadLocked(b));
  EXPECT_EQ(UsedKeys(b, 1), 1);
  LockFileblock(a);
  EXPECT_EQ(EngineError, 10532);
  DeleteRecord(a, ref);
  EXPECT_EQ(EngineError, 10398);
  UnlockFileblock(a);
  UnlockFileblock(b);
  EXPECT_TRUE(EngineOk);

  // A closed task's slot is the next one taken.
  CloseFileblock(a);
  Fileblock c = OpenShared();
  EXPECT_EQ(TaskNumber(c), 0);
  CloseFileblock(b);
  CloseFileblock(c);
}

TEST_F(SharedFileblockTest, RecordLockKeepsOthersFromTheRecord) {
  Fileblock a = OpenShared(), b = OpenShared();
  RecordRef ref = AddWithKey(a, "held");
  LockRecord(a, ref);
  ASSERT_TRUE(EngineOk);
  EXPECT_TRUE(RecordIsLocked(a, ref));
  EXPECT_FALSE(RecordIsLocked(b, ref));
  std::vector<std::uint8_t> buffer(Length, 0xEE);
  GetRecord(b, ref, buffer.data());
  EXPECT_EQ(EngineError, 10205);
  std::vector<std::uint8_t> expected = Record(Length, "held");
  std::fill_n(expected.begin(), 4, std::uint8_t{0xEE});  // all but the FreeLink delivered
  EXPECT_EQ(buffer, expected);
  PutRecord(b, ref, Record(Length, "other").data());
  EXPECT_EQ(EngineError, 10355);
  DeleteRecord(b, ref);
  EXPECT_EQ(EngineError, 10355);
  LockRecord(b, ref);
  EXPECT_EQ(EngineError, 10335);
  PutRecord(a, ref, Record(Length, "mine").data());
  EXPECT_TRUE(EngineOk);
  UnlockRecord(a, ref);
  EXPECT_TRUE(EngineOk);
  UnlockRecord(a, ref);
  EXPECT_EQ(EngineError, 10345);
  GetRecord(b, ref, buffer.data());
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(buffer, Record(Length, "mine"));
  CloseFileblock(a);
  CloseFileblock(b);
}

TEST_F(SharedFileblockTest, SingleUserAndSharedOpensKeepEachOtherOut) {
  Fileblock shared = OpenShared();
  const auto dataBefore = ReadBytes("SHARED.DAT");
  Fileblock single = nullptr;
  for (bool readOnly : {false, true}) {
    OpenFileblock(single, "SHARED", readOnly, false, false, false);
    EXPECT_EQ(EngineError, 10140) << readOnly;
    EXPECT_EQ(DosError, 32) << readOnly;
  }
  KeyDescription keys[1] = {{8, false}};
  MakeFileblock("SHARED", Length, 1, keys);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(ReadBytes("SHARED.DAT"), dataBefore);
  CloseFileblock(shared);

  OpenFileblock(single, "SHARED", false, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  Fileblock refused = nullptr;
  OpenFileblock(refused, "SHARED", false, false, false, true);
  EXPECT_EQ(EngineError, 10355);
  EXPECT_EQ(refused, nullptr);
  CloseFileblock(single);
}

TEST_F(SharedFileblockTest, DialogFileHasOneSlotPerTask) {
  // 2 indexes: (2 + 1) div 8 + 1 = 1 byte per task.
  Fileblock a = OpenShared(), b = OpenShared(), c = OpenShared();
  auto dialog = ReadBytes("SHARED.DIA");
  ASSERT_EQ(dialog.size(), 3u + 3u);
  EXPECT_EQ(Get16(dialog.data() + 1), 2000);
  CloseFileblock(c);
  CloseFileblock(a);
  EXPECT_EQ(FileLength("SHARED.DIA"), 6);  // b still holds task 1
  CloseFileblock(b);
  EXPECT_EQ(ReadBytes("SHARED.DIA"), (std::vector<std::uint8_t>{0, 0xD0, 0x07, 0}));
  // The last one out leaves the shape a single-user open takes as clean.
  Fileblock single = nullptr;
  OpenFileblock(single, "SHARED", false, false, false, false);
  EXPECT_TRUE(EngineOk) << EngineError;
  CloseFileblock(single);
}

TEST_F(SharedFileblockTest, SaveModeAndBatchesAreRefused) {
  Fileblock fb = nullptr;
  OpenFileblock(fb, "SHARED", false, false, true, true);
  EXPECT_EQ(EngineError, 10530);
  EXPECT_EQ(fb, nullptr);
  fb = OpenShared();
  BeginBatch(fb);
  EXPECT_EQ(EngineError, 10530);
  CloseFileblock(fb);
  // A journal left by a single-user program in save mode is replayed by such an open only.
  WriteBytes("SHARED.DIA", std::vector<std::uint8_t>(35, 0));
  OpenFileblock(fb, "SHARED", false, false, false, true);
  EXPECT_EQ(EngineError, 10531);
  EXPECT_EQ(ReadBytes("SHARED.DIA"), std::vector<std::uint8_t>(35, 0));
}

// Batches a single-user program committed and never applied wait in the redo log: a shared
// open leaves them to a single-user open, which replays them with no other program in the files.
TEST_F(SharedFileblockTest, CommittedBatchesLeftByASingleUserProgramAreReplayedSingleUserOnly) {
  ExitEngine();
  InitEngine(SingleUser, KeepFreeForPages(pages_), 0);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "SHARED", false, false, true, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  BeginBatch(fb);
  const RecordRef ref = AddWithKey(fb, "WAITING");
  CommitBatch(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  AbandonEngine();  // the program stops before the checkpoint
  const std::vector<std::uint8_t> log = ReadBytes("SHARED.RDO");
  ASSERT_FALSE(log.empty());

  InitEngine(MsNetShare, KeepFreeForPages(pages_), 0);
  fb = nullptr;
  OpenFileblock(fb, "SHARED", false, false, false, true);
  EXPECT_EQ(EngineError, 10531);
  EXPECT_EQ(fb, nullptr);
  EXPECT_EQ(ReadBytes("SHARED.RDO"), log);

  OpenFileblock(fb, "SHARED", false, false, false, false);  // single user: replays the log
  ASSERT_TRUE(EngineOk) << EngineError;
  CloseFileblock(fb);
  EXPECT_FALSE(std::filesystem::exists("SHARED.RDO"));
  fb = OpenShared();
  RecordRef found = 0;
  KeyString key("WAITING");
  SearchKey(fb, 1, found, key);
  EXPECT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(found, ref);
  CloseFileblock(fb);
}

TEST_F(SharedFileblockTest, SaveModeJournalStartsAfterTheReservedByteOfANetworkShape) {
  WriteBytes("SHARED.DIA", {0, 0xD0, 0x07, 0});
  ExitEngine();
  InitEngine(SingleUser, KeepFreeForPages(pages_), 0);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "SHARED", false, false, true, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  // A journal written behind the end tag at offset 1 would never be replayed.
  EXPECT_EQ(FileLength("SHARED.DIA"), 1);
  CloseFileblock(fb);
}

}  // namespace
}  // namespace tamblin::test
