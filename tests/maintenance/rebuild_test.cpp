// Rebuilding a Fileblock from its data records: the copy, the renumbering, duplicates and
// the message file, and the files left behind by every refusal and abort.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/fault_files.h"
#include "platform/heap.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultFiles;
using platform::FileCall;

constexpr std::int32_t Len = 32;

// A record whose key 1 is `key1` (at byte 4) and key 2 is `key2` (at byte 16).
std::vector<std::uint8_t> Rec(const std::string& key1, const std::string& key2 = "") {
  auto r = Record(Len, key1);
  std::memcpy(r.data() + 16, key2.data(), key2.size());
  return r;
}

KeyString FieldKey(void* record, KeyNumber k) {
  const char* p = static_cast<const char*>(record) + (k == 1 ? 4 : 16);
  return KeyString(std::string_view(p, strnlen(p, 12)));
}

// The progress hook forwards to whatever the test installs.
std::function<void(KeyNumber, RecordRef)> gOnProgress;
void ForwardProgress(KeyNumber k, RecordRef ref, std::int32_t, void*, std::uint16_t) {
  if (gOnProgress) gOnProgress(k, ref);
}

using Entries = std::vector<std::pair<std::string, RecordRef>>;

class RebuildTest : public EngineTest {
 protected:
  void TearDown() override {
    RebuildProgressHook = nullptr;
    gOnProgress = nullptr;
    AddEmptyKeys = true;
    EngineTest::TearDown();
  }

  // Stores the records in Fileblock FB (with one unused index), deletes `deleted`, closes it.
  void Store(const std::vector<std::vector<std::uint8_t>>& records,
             const std::vector<RecordRef>& deleted = {}, std::int32_t length = Len) {
    Fileblock fb = MakeAndOpen("FB", length, {12});
    for (const auto& r : records) {
      RecordRef ref = 0;
      AddRecord(fb, ref, r.data());
      ASSERT_TRUE(EngineOk) << EngineError;
    }
    for (RecordRef d : deleted) DeleteRecord(fb, d);
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk) << EngineError;
  }

  // Rebuilds FB with `dups.size()` indexes of key length 12 (or `keyLength`).
  void Rebuild(std::vector<bool> dups, std::string name = "FB", int keyLength = 12) {
    std::vector<KeyDescription> keys(MaxIndexes);
    for (std::size_t i = 0; i < dups.size(); ++i)
      keys[i] = {static_cast<std::uint8_t>(keyLength), dups[i]};
    RebuildProgressHook = ForwardProgress;
    RebuildFileblock(name, Len, static_cast<std::uint16_t>(dups.size()), keys.data(), FieldKey);
  }

  // Opens FB, expects it structurally sound, and returns index k's entries in key order.
  Entries Walk(KeyNumber k) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, "FB", false, false, false, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    if (!EngineOk) return {};
    EXPECT_TRUE(VerifyFileblock(fb).empty());
    Entries entries = IndexEntries(fb, k);
    CloseFileblock(fb);
    return entries;
  }

  std::vector<std::uint8_t> Slot(RecordRef ref) {
    auto dat = ReadBytes("FB.DAT");
    auto at = static_cast<std::size_t>(ref * Len);
    if (dat.size() < at + Len) return {};
    return std::vector<std::uint8_t>(dat.begin() + static_cast<long>(at),
                                     dat.begin() + static_cast<long>(at + Len));
  }
};

TEST_F(RebuildTest, DeletedRecordsAreDroppedAndTheRestRenumberedInOrder) {
  Store({Rec("e"), Rec("b"), Rec("d"), Rec("a"), Rec("c")}, {2, 4});
  Rebuild({false});
  ASSERT_TRUE(EngineOk) << EngineError;

  auto dat = ReadBytes("FB.DAT");
  ASSERT_EQ(dat.size(), 4u * Len);
  EXPECT_EQ(LE32(dat, 0), -1);  // FreeHead: the chain is empty
  EXPECT_EQ(LE32(dat, 4), 0);   // FreeCount
  EXPECT_EQ(LE32(dat, 8), 3);   // SlotCount
  EXPECT_EQ(Slot(1), Rec("e"));
  EXPECT_EQ(Slot(2), Rec("d"));
  EXPECT_EQ(Slot(3), Rec("c"));
  EXPECT_EQ(Walk(1), (Entries{{"c", 3}, {"d", 2}, {"e", 1}}));
  EXPECT_FALSE(fs::exists("FB.SAV"));
  EXPECT_FALSE(fs::exists("FB.MSG"));
}

TEST_F(RebuildTest, DuplicateIsReportedAndRemovedFromDataFileAndEarlierIndex) {
  WriteBytes("FB.MSG", std::vector<std::uint8_t>(500, 'z'));  // stale report: replaced
  Store({Rec("a", "x"), Rec("b", "x"), Rec("c", "y")});
  Rebuild({false, false});
  ASSERT_TRUE(EngineOk) << EngineError;

  std::string expected = "Key x\r\nwith Number 2 duplicate!\r\nDump follows\r\n";
  auto dump = Rec("b", "x");
  expected.append(dump.begin(), dump.end());
  expected += "\r\n";
  auto msg = ReadBytes("FB.MSG");
  EXPECT_EQ(std::string(msg.begin(), msg.end()), expected);

  EXPECT_EQ(Walk(1), (Entries{{"a", 1}, {"c", 3}}));  // b left index 1 again
  EXPECT_EQ(Walk(2), (Entries{{"x", 1}, {"y", 3}}));  // later records keep their numbers
  auto dat = ReadBytes("FB.DAT");
  EXPECT_EQ(LE32(dat, 0), 2);  // record 2 is on the free chain
  EXPECT_NE(LE32(Slot(2), 0), 0);
}

TEST_F(RebuildTest, EmptyKeysCountAsDuplicatesUnlessLeftOut) {
  for (bool addEmpty : {true, false}) {
    SCOPED_TRACE(addEmpty);
    fs::remove("FB.MSG");
    Store({Rec("", "p"), Rec("", "q"), Rec("k", "r")});
    AddEmptyKeys = addEmpty;
    Rebuild({false, false});
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(fs::exists("FB.MSG"), addEmpty);
    if (addEmpty) {
      EXPECT_EQ(Walk(1), (Entries{{"", 1}, {"k", 3}}));
      EXPECT_EQ(Walk(2), (Entries{{"p", 1}, {"r", 3}}));
    } else {
      EXPECT_EQ(Walk(1), (Entries{{"k", 3}}));
      EXPECT_EQ(Walk(2), (Entries{{"p", 1}, {"q", 2}, {"r", 3}}));
    }
  }
}

TEST_F(RebuildTest, WithoutDuplicatesAnOldMessageFileIsLeftAsItWas) {
  WriteBytes("FB.MSG", {'o', 'l', 'd'});
  Store({Rec("a", "x"), Rec("a", "y")});
  Rebuild({true, false});  // the equal keys go to an index that allows them
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(ReadBytes("FB.MSG"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(Walk(1), (Entries{{"a", 1}, {"a", 2}}));
}

TEST_F(RebuildTest, ContinuesFromTheSaveFileOfAnInterruptedRebuild) {
  Store({Rec("b"), Rec("a")});
  fs::rename("FB.DAT", "FB.SAV");
  Rebuild({false});
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_FALSE(fs::exists("FB.SAV"));
  EXPECT_EQ(Walk(1), (Entries{{"a", 2}, {"b", 1}}));
}

TEST_F(RebuildTest, TrailingPartialRecordIsDropped) {
  Store({Rec("a"), Rec("b")});
  auto dat = ReadBytes("FB.DAT");
  auto partial = Rec("c");
  dat.insert(dat.end(), partial.begin(), partial.begin() + Len - 1);
  WriteBytes("FB.DAT", dat);
  Rebuild({false});
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(FileLength("FB.DAT"), 3 * Len);
  EXPECT_EQ(Walk(1), (Entries{{"a", 1}, {"b", 2}}));
}

// A header closed cleanly counts the Fileblock's slots: what lies beyond is no record. A header
// left with its mark set may count fewer slots than a program that stopped had appended, and
// those records are kept.
TEST_F(RebuildTest, OnlyTheSlotsASoundHeaderCountsAreRebuilt) {
  struct Case {
    const char* what;
    std::function<void()> leave;
    Entries expected;
  };
  auto append = [](const std::vector<std::uint8_t>& bytes) {
    auto dat = ReadBytes("FB.DAT");
    dat.insert(dat.end(), bytes.begin(), bytes.end());
    WriteBytes("FB.DAT", dat);
  };
  const Case cases[] = {
      {"the record of an operation undone (appended past a clean header's count)",
       [&] { append(Rec("c")); },
       {{"a", 1}, {"b", 2}}},
      {"zero slots appended", [&] { append(std::vector<std::uint8_t>(2 * Len, 0)); },
       {{"a", 1}, {"b", 2}}},
      {"a record appended past the count of a header marked modified",
       [&] {
         auto dat = ReadBytes("FB.DAT");
         dat[20] = 1;  // the modified mark
         WriteBytes("FB.DAT", dat);
         append(Rec("c"));
       },
       {{"a", 1}, {"b", 2}, {"c", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"FB.DAT", "FB.IX", "FB.DIA"}) fs::remove(f);
    Store({Rec("a"), Rec("b")});
    c.leave();
    Rebuild({false});
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(FileLength("FB.DAT"), static_cast<std::int64_t>(c.expected.size() + 1) * Len);
    EXPECT_EQ(Walk(1), c.expected);
  }
}

TEST_F(RebuildTest, KeyLongerThanTheIndexAbortsAndTheNextRebuildStartsFromTheDataFile) {
  Store({Rec("abc"), Rec("abcdef")});
  Rebuild({false}, "FB", 5);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, 10125);
  EXPECT_EQ(FileLength("FB.DAT"), 3 * Len);  // complete
  EXPECT_FALSE(fs::exists("FB.IX"));
  EXPECT_FALSE(fs::exists("FB.SAV"));

  Rebuild({false}, "FB", 6);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Walk(1), (Entries{{"abc", 1}, {"abcdef", 2}}));
}

// Refusals happen before any file is touched.
TEST_F(RebuildTest, RefusalsLeaveTheFilesAlone) {
  struct Case {
    const char* what;
    std::function<void(FaultFiles&)> setup;
    std::int32_t recordLength;
    std::int16_t code;
  };
  const Case cases[] = {
      {"save and data file both exist", [](FaultFiles&) { WriteBytes("FB.SAV", {1}); }, Len,
       10465},
      {"no data file and no save file", [](FaultFiles&) { fs::rename("FB.DAT", "OTHER.DAT"); },
       Len, 10410},
      {"rename refused", [](FaultFiles& f) { f.Fail(FileCall::Rename, 1, platform::AccessDenied); },
       Len, 10399},
      {"rename across devices without a save name",
       [](FaultFiles& f) { f.Fail(FileCall::Rename, 1, platform::NotSameDevice); }, Len, 10410},
      {"record length of 64K", [](FaultFiles&) {}, 65536, 10412},
      {"record length below 22", [](FaultFiles&) {}, 21, 10020},
      {"a blank inside the name", [](FaultFiles&) {}, -1, 9900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"FB.SAV", "OTHER.DAT", "FB.DAT", "FB.IX"}) fs::remove(f);
    Store({Rec("a")});
    auto dat = ReadBytes("FB.DAT");
    auto ix = ReadBytes("FB.IX");
    FaultFiles faults;
    platform::SetFileServices(&faults);
    c.setup(faults);
    std::vector<KeyDescription> keys(MaxIndexes, KeyDescription{12, false});
    // "F B" once meant FB; now it names no Fileblock, and FB stays as it was.
    if (c.recordLength < 0) RebuildFileblock("F B", Len, 1, keys.data(), FieldKey);
    else RebuildFileblock("FB", c.recordLength, 1, keys.data(), FieldKey);
    platform::SetFileServices(nullptr);
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(EngineError, c.code);
    if (fs::exists("FB.DAT")) {
      EXPECT_EQ(ReadBytes("FB.DAT"), dat);
    }
    EXPECT_EQ(ReadBytes("FB.IX"), ix);
  }
}

// Where the files stand after an abort: during the copy phase the save file still holds
// the data; during the key phase the data file is complete. The index is always erased.
TEST_F(RebuildTest, AbortsLeaveTheSaveFileOrTheCompleteDataFileAndNoIndex) {
  struct Case {
    const char* what;
    std::function<void(KeyNumber, RecordRef, FaultFiles&)> onProgress;
    std::int16_t code;
    bool saveFileLeft;
    std::int32_t slotCount;  // records in the data file's header
  };
  const Case cases[] = {
      {"progress hook fails in the copy phase",
       [](KeyNumber k, RecordRef r, FaultFiles&) { if (k == 0 && r == 2) SetError(10140); },
       10460, true, 2},
      {"progress hook fails in the key phase",
       [](KeyNumber k, RecordRef r, FaultFiles&) { if (k == 1 && r == 2) SetError(10140); },
       10460, false, 3},
      {"message file cannot be created",
       [](KeyNumber k, RecordRef r, FaultFiles& f) {
         if (k == 2 && r == 1) f.Fail(FileCall::Create, 1, platform::AccessDenied);
       },
       9505, false, 3},
      {"message file cannot be written",
       [](KeyNumber k, RecordRef r, FaultFiles& f) {
         if (k == 2 && r == 1) f.Fail(FileCall::Write, 1, platform::AccessDenied);
       },
       9505, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"FB.SAV", "FB.DAT", "FB.IX", "FB.MSG"}) fs::remove(f);
    Store({Rec("a", "x"), Rec("b", "x"), Rec("c", "y")});
    FaultFiles faults;
    platform::SetFileServices(&faults);
    gOnProgress = [&](KeyNumber k, RecordRef r) { c.onProgress(k, r, faults); };
    Rebuild({false, false});
    platform::SetFileServices(nullptr);
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(EngineError, c.code);
    EXPECT_EQ(fs::exists("FB.SAV"), c.saveFileLeft);
    EXPECT_FALSE(fs::exists("FB.IX"));
    auto dat = ReadBytes("FB.DAT");
    ASSERT_GE(dat.size(), 12u);
    EXPECT_EQ(LE32(dat, 8), c.slotCount);
    EXPECT_EQ(OpenList, nullptr);
  }
}

TEST_F(RebuildTest, WorkBuffersThatDoNotFitAbortWithoutAnOpenableFileblock) {
  constexpr std::int32_t Big = 4000;
  std::vector<std::uint8_t> record(Big, 0);
  record[4] = 'a';
  Store({record}, {}, Big);
  platform::SetLargestBlockLimit(Big - 1);
  std::vector<KeyDescription> keys(MaxIndexes, KeyDescription{12, false});
  RebuildFileblock("FB", Big, 1, keys.data(), FieldKey);
  platform::SetLargestBlockLimit(0);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, 10411);
  EXPECT_EQ(ReadBytes("FB.SAV").size(), 2u * Big);  // the records are still in the save file
  EXPECT_FALSE(fs::exists("FB.IX"));
  EXPECT_EQ(OpenList, nullptr);
}

TEST_F(RebuildTest, SeparateSaveNameIsCopiedWhenRenamingIsImpossible) {
  Store({Rec("b"), Rec("a")});
  FaultFiles faults;
  platform::SetFileServices(&faults);
  faults.Fail(FileCall::Rename, 1, platform::NotSameDevice);
  Rebuild({false}, "FB;FB;SAVED");
  platform::SetFileServices(nullptr);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_FALSE(fs::exists("SAVED.SAV"));
  EXPECT_EQ(Walk(1), (Entries{{"a", 2}, {"b", 1}}));
}

// Reorganising into a shorter record: the old header slot is never offered, and the
// standard acceptance keeps the first bytes of each record.
int gAccepted = 0;
bool CountingAccept(void* oldRecord, void* newRecord, std::uint16_t oldLength) {
  ++gAccepted;
  return StandardAcceptRecord(oldRecord, newRecord, oldLength);
}

TEST_F(RebuildTest, ReorganizeIntoShorterRecords) {
  constexpr std::int32_t Old = 48;
  std::vector<std::uint8_t> a(Old, 'A'), b(Old, 'B');
  a[0] = a[1] = a[2] = a[3] = 0;
  b[0] = b[1] = b[2] = b[3] = 0;
  Store({a, b, a}, {3}, Old);
  gAccepted = 0;
  std::vector<KeyDescription> keys(MaxIndexes, KeyDescription{16, false});
  ReorganizeFileblock("FB", Len, 1, keys.data(), Old, FieldKey, CountingAccept);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(gAccepted, 3);  // three slots; the header is skipped
  EXPECT_EQ(FileLength("FB.DAT"), 3 * Len);
  EXPECT_EQ(Slot(2), std::vector<std::uint8_t>(b.begin(), b.begin() + Len));
  EXPECT_EQ(Walk(1), (Entries{{std::string(12, 'A'), 1}, {std::string(12, 'B'), 2}}));
}

// The new data and index files keep the old data file's access rights; where the system
// refuses to set them the rebuild goes on.
TEST_F(RebuildTest, TheNewFilesKeepTheOldAccessRights) {
  Store({Rec("a"), Rec("b")});
  const auto rights = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions("FB.DAT", rights);
  Rebuild({false});
  ASSERT_TRUE(EngineOk) << EngineError;
  for (const char* f : {"FB.DAT", "FB.IX"})
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, rights) << f;
  FaultFiles faults;
  platform::SetFileServices(&faults);
  faults.Fail(FileCall::CopyAccess, 1, platform::AccessDenied).Sticky();
  Rebuild({false});
  platform::SetFileServices(nullptr);
  EXPECT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Walk(1).size(), 2u);
}

}  // namespace
}  // namespace tamblin::test
