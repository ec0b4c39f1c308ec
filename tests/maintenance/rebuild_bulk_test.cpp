// The rebuild's copy in large pieces and its bulk build: the same files and reports as the
// insertion in record order, but for the index file's bytes, and a sound tree.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t Len = 32;

// Key 1 lies at byte 4, key 2 at byte 16, each up to 12 bytes ending at a zero byte.
KeyString FieldKey(void* record, KeyNumber k) {
  const char* p = static_cast<const char*>(record) + (k == 1 ? 4 : 16);
  return KeyString(std::string_view(p, strnlen(p, 12)));
}

using HookCall = std::tuple<KeyNumber, RecordRef, std::int32_t>;
std::vector<HookCall> gCalls;
void RecordCall(KeyNumber k, RecordRef ref, std::int32_t count, void*, std::uint16_t) {
  gCalls.emplace_back(k, ref, count);
}

// Everything a rebuild leaves that the bulk build must leave alike.
struct Outcome {
  std::int16_t Error = 0;
  std::vector<std::uint8_t> Data, Messages, Index;
  std::vector<HookCall> Calls;
  std::vector<std::vector<std::pair<std::string, RecordRef>>> Entries;  // per index
  std::vector<std::string> Violations;
};

struct Case {
  const char* What;
  int Records;
  bool Dups1, Dups2;  // the indexes allow duplicates
  int SameKey1Every;  // every n-th record's key 1 is "same" (0: none)
  bool EmptyKey2;     // some records have an empty key 2
  bool AddEmpty;
};

class RebuildBulkTest : public EngineTest {
 protected:
  void TearDown() override {
    BulkRebuild = false;
    AddEmptyKeys = true;
    RebuildProgressHook = nullptr;
    EngineTest::TearDown();
  }

  void Store(const Case& c) {
    Fileblock fb = MakeAndOpen("FB", Len, {12, 12});
    for (int i = 0; i < c.Records; ++i) {
      std::string key1 = c.SameKey1Every && i % c.SameKey1Every == 0
                             ? "same"
                             : std::to_string((i * 7919) % 100003);
      std::string key2 = c.EmptyKey2 && i % 5 == 0 ? "" : "g" + std::to_string(i % 37);
      auto record = Record(Len, key1);
      std::memcpy(record.data() + 16, key2.data(), key2.size());
      RecordRef ref = 0;
      AddRecord(fb, ref, record.data());
      ASSERT_TRUE(EngineOk) << EngineError;
    }
    for (RecordRef r = 3; r <= c.Records; r += 11) DeleteRecord(fb, r);
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk) << EngineError;
  }

  Outcome Rebuild(const Case& c, bool bulk) {
    KeyDescription keys[MaxIndexes] = {};
    keys[0] = {12, c.Dups1};
    keys[1] = {12, c.Dups2};
    gCalls.clear();
    RebuildProgressHook = RecordCall;
    BulkRebuild = bulk;
    AddEmptyKeys = c.AddEmpty;
    RebuildFileblock("FB", Len, 2, keys, FieldKey);
    Outcome o;
    o.Error = EngineOk ? 0 : EngineError;
    o.Calls = gCalls;
    o.Data = ReadBytes("FB.DAT");
    if (fs::exists("FB.MSG")) o.Messages = ReadBytes("FB.MSG");
    o.Index = ReadBytes("FB.IX");
    Fileblock fb = nullptr;
    OpenFileblock(fb, "FB", false, false, false, false);
    if (!EngineOk) return o;
    o.Violations = VerifyFileblock(fb);
    for (KeyNumber k = 1; k <= 2; ++k) o.Entries.push_back(IndexEntries(fb, k));
    CloseFileblock(fb);
    return o;
  }
};

TEST_F(RebuildBulkTest, BuildsTheSameIndexesAndReportsAsTheInsertion) {
  const Case cases[] = {
      {"no records", 0, false, true, 0, false, true},
      {"one record", 1, false, true, 0, false, true},
      {"one full root", 62, true, true, 0, false, true},
      {"a root and two leaves", 80, false, true, 0, false, true},
      {"three levels", 4200, false, true, 0, false, true},
      {"duplicates removed from index 1", 900, false, true, 9, false, true},
      {"duplicates removed in index 2 after index 1", 700, false, false, 0, false, true},
      {"empty keys count as duplicates", 300, true, false, 0, true, true},
      {"empty keys left out", 300, true, false, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (const char* f : {"FB.SAV", "FB.DAT", "FB.IX", "FB.MSG"}) fs::remove(f);
    Store(c);
    SaveFileblockFiles("FB");
    Outcome inserted = Rebuild(c, false);
    RestoreFileblockFiles("FB");
    fs::remove("FB.MSG");
    Outcome bulk = Rebuild(c, true);
    ASSERT_EQ(inserted.Error, 0);
    EXPECT_EQ(bulk.Error, 0);
    EXPECT_EQ(bulk.Violations, std::vector<std::string>{});
    EXPECT_EQ(bulk.Data, inserted.Data);
    EXPECT_EQ(bulk.Messages, inserted.Messages);
    EXPECT_EQ(bulk.Calls, inserted.Calls);
    EXPECT_EQ(bulk.Entries, inserted.Entries);
    if (c.Records > 62) {
      EXPECT_NE(bulk.Index, inserted.Index);
    }
  }
}

// Every page but the root of a bulk-built tree holds at least half a page, the least a B-tree
// page may hold, though it is laid out full.
TEST_F(RebuildBulkTest, PagesOfTheBulkTreeAreFullButNoneBelowHalf) {
  for (int records : {63, 125, 126, 3969, 3970, 4031}) {
    SCOPED_TRACE(records);
    for (const char* f : {"FB.DAT", "FB.IX", "FB.MSG"}) fs::remove(f);
    Case c{"", records, true, true, 0, false, true};
    Store(c);
    Outcome bulk = Rebuild(c, true);
    ASSERT_EQ(bulk.Error, 0);
    EXPECT_EQ(bulk.Violations, std::vector<std::string>{});
    // Index 1's section is the first of each row (a page of each index of key length 12):
    // the page's item count at its start.
    constexpr std::size_t row = 2 * (6 + 62 * (9 + 12));
    const std::int32_t root = LE32(bulk.Index, 16);
    std::int32_t pages = LE32(bulk.Index, 8);
    int fewest = 62;
    for (std::int32_t p = 1; p <= pages; ++p) {
      int items = bulk.Index[p * row] | bulk.Index[p * row + 1] << 8;
      if (p != root) fewest = std::min(fewest, items);
    }
    EXPECT_GE(fewest, 31);
    // The fewest pages that hold the entries: each page of 62 items, one between each two.
    std::int32_t entries = records - (records - 3 + 11) / 11;
    EXPECT_LE(pages, (entries + 62) / 62 + 2);
  }
}

// The records reach the new data file in pieces of many records, and are read from the save
// file the same way: far fewer calls than one per record (a rebuild into no index reads and
// writes nothing else of note).
TEST_F(RebuildBulkTest, RecordsAreCopiedInLargePieces) {
  Case c{"", 2000, true, true, 0, false, true};
  Store(c);
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  KeyDescription keys[MaxIndexes] = {};
  RebuildFileblock("FB", Len, 0, keys, FieldKey);
  platform::SetFileServices(nullptr);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_LT(faults.Calls(platform::FileCall::Write), 200u);
  EXPECT_LT(faults.Calls(platform::FileCall::Read), 200u);
}

}  // namespace
}  // namespace tamblin::test
