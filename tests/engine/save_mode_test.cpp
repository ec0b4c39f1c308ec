// Save mode: the journal in the dialog file, its replay at open, and recovery from crashes
// and I/O errors in the middle of a record operation.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/byte_order.h"
#include "engine/fileblock.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultFiles;

constexpr std::int32_t Len = 30;

// What a caller can see of a Fileblock's data file.
struct DataState {
  std::int32_t freeHead = 0, freeCount = 0, slotCount = 0;
  std::map<RecordRef, std::vector<std::uint8_t>> records;
  bool operator==(const DataState&) const = default;
};

DataState Capture(Fileblock fb) {
  DataState s;
  const SectionDescriptor& d = fb->Section(0);
  s.freeHead = d.FreeHead;
  s.freeCount = d.FreeCount;
  s.slotCount = d.SlotCount;
  for (RecordRef r = 1; r <= d.SlotCount; ++r) {
    std::vector<std::uint8_t> bytes(Len);
    GetRecord(fb, r, bytes.data());
    EXPECT_TRUE(EngineOk);
    if (LE32(bytes, 0) == 0) s.records[r] = bytes;
  }
  return s;
}

std::string Describe(const DataState& s) {
  std::string out = "{head " + std::to_string(s.freeHead) + " free " + std::to_string(s.freeCount) +
                    " slots " + std::to_string(s.slotCount) + " records";
  for (auto& [ref, bytes] : s.records) out += " " + std::to_string(ref) + ":" + std::string(bytes.begin() + 4, bytes.end()).c_str();
  return out + "}";
}

std::vector<std::uint8_t> HeaderRecord(int section, std::int32_t freeHead, std::int32_t freeCount,
                                       std::int32_t slotCount, std::int32_t length,
                                       std::int32_t slotValue) {
  std::vector<std::uint8_t> r(34, 0);
  Put16(&r[0], 1000);
  Put16(&r[2], static_cast<std::uint16_t>(section));
  Put32(&r[4], freeHead);
  Put32(&r[8], freeCount);
  Put32(&r[12], slotCount);
  Put32(&r[16], length);
  r[20] = 1;  // IndexCount of the Fileblocks below
  Put32(&r[30], slotValue);
  return r;
}

class SaveModeTest : public EngineTest {
 public:
  // A Fileblock with records 1..5, record 2 and 4 deleted (chain 4 -> 2), closed.
  void MakeBase() {
    Fileblock fb = MakeAndOpen("SAVE", Len, {5});
    for (int i = 1; i <= 5; ++i) {
      auto r = Record(Len, "rec" + std::to_string(i));
      RecordRef ref;
      AddRecord(fb, ref, r.data());
    }
    DeleteRecord(fb, 2);
    DeleteRecord(fb, 4);
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk);
  }
  Fileblock OpenSave() {
    Fileblock fb = nullptr;
    OpenFileblock(fb, "SAVE", false, false, true, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    return fb;
  }
  void SaveFiles() { SaveFileblockFiles("SAVE"); }
  void RestoreFiles() { RestoreFileblockFiles("SAVE"); }
};

TEST_F(SaveModeTest, AnOperationLeavesTheHeaderCurrentAndTheJournalEmpty) {
  MakeBase();
  Fileblock fb = OpenSave();
  auto r = Record(Len, "new");
  RecordRef ref = 0;
  AddRecord(fb, ref, r.data());
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(ref, 4);
  EXPECT_EQ(FileLength("SAVE.DIA"), 1);
  auto dat = ReadBytes("SAVE.DAT");
  EXPECT_EQ(LE32(dat, 0), 2);  // FreeHead on disk already
  EXPECT_EQ(LE32(dat, 4), 1);
  EXPECT_EQ(dat[20], 0);       // the mark is never set in save mode
  DeleteRecord(fb, 1);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(LE32(ReadBytes("SAVE.DAT"), 0), 1);
  EXPECT_EQ(FileLength("SAVE.DIA"), 1);
  CloseFileblock(fb);
  EXPECT_EQ(FileLength("SAVE.DIA"), 1);
}

TEST_F(SaveModeTest, JournalFoundAtOpenIsReplayed) {
  MakeBase();
  // A header-only record restores SlotCount 4.
  for (bool saveMode : {true, false}) {
    auto dia = HeaderRecord(0, 4, 2, 4, Len, -2);
    dia.insert(dia.begin(), 0);
    WriteBytes("SAVE.DIA", dia);
    Fileblock fb = nullptr;
    OpenFileblock(fb, "SAVE", false, false, saveMode, false);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(fb->Section(0).SlotCount, 4);
    EXPECT_EQ(LE32(ReadBytes("SAVE.DAT"), 8), 4);
    if (saveMode) EXPECT_EQ(FileLength("SAVE.DIA"), 1);
    else EXPECT_FALSE(fs::exists("SAVE.DIA"));
    CloseFileblock(fb);
    auto dat = ReadBytes("SAVE.DAT");
    Put32(&dat[8], 5);
    WriteBytes("SAVE.DAT", dat);
  }
}

TEST_F(SaveModeTest, HeaderRecordPutsTheTakenSlotBackOnTheChain) {
  MakeBase();
  // Slot 3 was taken from the chain whose next entry was 7: the replay links 3 -> 7 again.
  auto dat = ReadBytes("SAVE.DAT");
  Put32(&dat[8], 8);  // SlotCount 8 so that 7 is a valid link
  dat.resize(9 * Len, 0);
  WriteBytes("SAVE.DAT", dat);
  auto dia = HeaderRecord(0, 3, 3, 8, Len, 7);
  dia.insert(dia.begin(), 0);
  WriteBytes("SAVE.DIA", dia);
  Fileblock fb = OpenSave();
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->Section(0).FreeHead, 3);
  auto after = ReadBytes("SAVE.DAT");
  EXPECT_EQ(LE32(after, 3 * Len), 7);
  EXPECT_EQ(LE32(after, 0), 3);
}

TEST_F(SaveModeTest, BadJournalFailsTheOpen) {
  MakeBase();
  for (int tag : {63, 999}) {
    std::vector<std::uint8_t> dia = {0, static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8)};
    WriteBytes("SAVE.DIA", dia);
    Fileblock fb = nullptr;
    OpenFileblock(fb, "SAVE", false, false, true, false);
    EXPECT_EQ(EngineError, 10180) << tag;
    EXPECT_EQ(fb, nullptr);
    EXPECT_EQ(OpenList, nullptr);
  }
  // A truncated record counts as the end of the journal.
  auto dia = HeaderRecord(0, 4, 2, 5, Len, -2);
  dia.resize(20);
  dia.insert(dia.begin(), 0);
  WriteBytes("SAVE.DIA", dia);
  Fileblock fb = OpenSave();
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(FileLength("SAVE.DIA"), 1);
  CloseFileblock(fb);
}

// A power cut can leave holes of zeros in a journal that was not yet durable: a zero tag ends
// the replay as the end of the file does, after the records before it.
TEST_F(SaveModeTest, AZeroTagEndsTheJournal) {
  MakeBase();
  for (bool recordFirst : {false, true}) {
    std::vector<std::uint8_t> dia = {0};
    if (recordFirst) {
      auto r = HeaderRecord(0, 4, 2, 4, Len, -2);  // SlotCount back to 4
      dia.insert(dia.end(), r.begin(), r.end());
    }
    dia.resize(dia.size() + 34, 0);  // the hole
    auto after = HeaderRecord(0, 4, 2, 3, Len, -2);  // never to be replayed
    dia.insert(dia.end(), after.begin(), after.end());
    WriteBytes("SAVE.DIA", dia);
    Fileblock fb = nullptr;
    OpenFileblock(fb, "SAVE", false, false, true, false);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(fb->Section(0).SlotCount, recordFirst ? 4 : 5);
    EXPECT_EQ(FileLength("SAVE.DIA"), 1);
    CloseFileblock(fb);
    auto dat = ReadBytes("SAVE.DAT");
    Put32(&dat[8], 5);
    WriteBytes("SAVE.DAT", dat);
  }
}

// A record that only puts a link back leaves the header alone, so that a journal torn after it
// cannot chain a slot that is in use. Record 3 is in use; the chain is 4 -> 2.
TEST_F(SaveModeTest, ARelinkRecordWithoutItsHeaderRecordLeavesTheHeader) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> journal;
  };
  auto marked = HeaderRecord(0, 4, 9, 5, Len, 2);  // puts link 2 back into slot 4
  marked[4 + 21] = 1;
  auto unmarkedPair = HeaderRecord(0, 3, 3, 5, Len, 0);  // DeleteRecord 3, as written before
  auto closing = HeaderRecord(0, 4, 2, 5, Len, -2);
  unmarkedPair.insert(unmarkedPair.end(), closing.begin(), closing.end());
  const Case cases[] = {
      {"the first record of a DeleteRecord pair", HeaderRecord(0, 3, 3, 5, Len, 0)},
      {"a whole DeleteRecord pair", unmarkedPair},
      {"a marked relink record", marked},
  };
  for (const Case& c : cases) {
    MakeBase();
    auto dat = ReadBytes("SAVE.DAT");
    // The link the interrupted operation wrote: over slot 4's, or over record 3's FreeLink.
    Put32(&dat[(c.journal == marked ? 4 : 3) * Len], 0x55555555);
    WriteBytes("SAVE.DAT", dat);
    std::vector<std::uint8_t> dia(c.journal.size() + 1, 0);
    std::copy(c.journal.begin(), c.journal.end(), dia.begin() + 1);
    WriteBytes("SAVE.DIA", dia);
    Fileblock fb = OpenSave();
    ASSERT_NE(fb, nullptr) << c.name;
    EXPECT_EQ(fb->Section(0).FreeHead, 4) << c.name;
    EXPECT_EQ(fb->Section(0).FreeCount, 2) << c.name;
    auto after = ReadBytes("SAVE.DAT");
    if (c.journal == marked) EXPECT_EQ(LE32(after, 4 * Len), 2) << c.name;
    else EXPECT_EQ(LE32(after, 3 * Len), 0) << c.name;
    auto problems = VerifyFileblock(fb);
    EXPECT_TRUE(problems.empty()) << c.name << ": " << problems.front();
    CloseFileblock(fb);
  }
}

// An AddKey that made a new root lost its appended row to a power cut while its header reached
// the index file; the journal puts the header back, and the next root gets a whole row again.
TEST_F(SaveModeTest, ARepairForgetsRowsThatTheRestoredHeadersDoNotUse) {
  MakeBase();
  const std::int32_t row = (5 + 9) * 62 + 6;
  auto ix = ReadBytes("SAVE.IX");
  ASSERT_EQ(static_cast<std::int32_t>(ix.size()), row);
  std::vector<std::uint8_t> before(ix.begin(), ix.begin() + 26);
  Put32(&ix[8], 1);    // SlotCount
  Put32(&ix[16], 1);   // RootPage
  Put32(&ix[22], 1);   // KeyCount
  ix.resize(row + 21, 7);  // the start of the root page; the rest of its row never arrived
  WriteBytes("SAVE.IX", ix);
  std::vector<std::uint8_t> dia = {0, 0xE8, 0x03, 1, 0};  // tag 1000, section 1
  dia.insert(dia.end(), before.begin(), before.end());
  dia.insert(dia.end(), {0xFE, 0xFF, 0xFF, 0xFF});  // slot value -2
  WriteBytes("SAVE.DIA", dia);
  Fileblock fb = OpenSave();
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->Section(1).SlotCount, 0);
  AddKey(fb, 1, 1, KeyString("rec1"));
  ASSERT_TRUE(EngineOk) << EngineError;
  auto problems = VerifyFileblock(fb);
  EXPECT_TRUE(problems.empty()) << problems.front();
  CloseFileblock(fb);
  EXPECT_EQ(FileLength("SAVE.IX"), 2 * row);
}

// Runs `op` on the base Fileblock in save mode with a crash at the n-th write or commit, for
// n = 1, 2, ... until the operation completes; after each crash the files alone must reopen
// to exactly the state before or after the operation.
void CrashSweep(SaveModeTest& t, const std::function<void(Fileblock)>& op, int& points) {
  t.SaveFiles();
  Fileblock fb = t.OpenSave();
  DataState before = Capture(fb);
  op(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  DataState after = Capture(fb);
  CloseFileblock(fb);
  for (std::uint64_t n = 1;; ++n) {
    t.RestoreFiles();
    FaultFiles faults;
    platform::SetFileServices(&faults);
    fb = t.OpenSave();
    faults.CrashAt(n);
    op(fb);
    bool crashed = faults.Crashed();
    AbandonEngine();
    platform::SetFileServices(nullptr);
    InitEngine(0, KeepFreeForPages(16), 0);
    if (!crashed) break;
    ++points;
    fb = t.OpenSave();
    ASSERT_NE(fb, nullptr) << "crash point " << n;
    DataState now = Capture(fb);
    EXPECT_TRUE(now == before || now == after)
        << "crash point " << n << ": now " << Describe(now) << " before " << Describe(before)
        << " after " << Describe(after);
    EXPECT_EQ(FileLength("SAVE.DIA"), 1);
    CloseFileblock(fb);
  }
  t.RestoreFiles();
}

TEST_F(SaveModeTest, CrashAtEveryWriteOfARecordOperation) {
  MakeBase();
  int points = 0;
  auto r = Record(Len, "crash");
  CrashSweep(*this, [&](Fileblock fb) { RecordRef ref; AddRecord(fb, ref, r.data()); }, points);
  // With the chain used up the next record is appended.
  Fileblock fb = OpenSave();
  RecordRef ref;
  AddRecord(fb, ref, r.data());
  AddRecord(fb, ref, r.data());
  CloseFileblock(fb);
  CrashSweep(*this, [&](Fileblock fb) { RecordRef ref; AddRecord(fb, ref, r.data()); }, points);
  CrashSweep(*this, [&](Fileblock fb) { DeleteRecord(fb, 3); }, points);
  EXPECT_GT(points, 10);
  std::printf("record crash points tried: %d\n", points);
}

// The n-th file call of an operation fails: the operation reports that it was undone and the
// Fileblock is as before.
TEST_F(SaveModeTest, IoErrorsAreUndone) {
  MakeBase();
  auto r = Record(Len, "fail");
  struct Op {
    const char* name;
    std::function<void(Fileblock)> run;
    std::int16_t restored;
  } ops[] = {
      {"add", [&](Fileblock fb) { RecordRef ref; AddRecord(fb, ref, r.data()); }, 10001},
      {"delete", [&](Fileblock fb) { DeleteRecord(fb, 3); }, 10002},
  };
  int points = 0;
  for (auto& op : ops) {
    for (std::uint64_t n = 1;; ++n) {
      Fileblock fb = OpenSave();
      DataState before = Capture(fb);
      FaultFiles faults;
      platform::SetFileServices(&faults);
      faults.Fail(platform::AnyCall, n, platform::AccessDenied);
      op.run(fb);
      bool failed = !EngineOk;
      std::int16_t code = EngineError;
      bool reached = faults.Calls() >= n;
      faults.Disarm();
      if (!reached || !failed) {
        platform::SetFileServices(nullptr);
        CloseFileblock(fb);
        MakeBase();
        if (!reached) break;
        continue;  // a failure the engine works around (a commit falls back to another way)
      }
      ++points;
      EXPECT_EQ(code, op.restored) << op.name << " call " << n;
      EXPECT_EQ(ErrorClass(), 3);
      EXPECT_TRUE(Capture(fb) == before) << op.name << " call " << n;
      EXPECT_EQ(FileLength("SAVE.DIA"), 1);
      platform::SetFileServices(nullptr);
      CloseFileblock(fb);
      // And from the files alone.
      fb = OpenSave();
      EXPECT_TRUE(Capture(fb) == before) << op.name << " call " << n;
      CloseFileblock(fb);
    }
  }
  EXPECT_GT(points, 4);
  std::printf("record fault points tried: %d\n", points);
}

// Every commit of an operation that the system answers with lost written data fails the
// operation. Before its journal is cut that is undone as any failure is; at the commit of the
// cut, the operation's changes are durable already and nothing is left to undo them with, so
// the failure is reported as it is (class 4, not "undone") and the changes stay.
TEST_F(SaveModeTest, ACommitThatLostWritesIsNeverPassedOver) {
  MakeBase();
  auto r = Record(Len, "lost");
  const std::int32_t lost = platform::ErrnoBase + EIO;
  int undone = 0, kept = 0;
  for (std::uint64_t n = 1;; ++n) {
    Fileblock fb = OpenSave();
    DataState before = Capture(fb);
    FaultFiles faults;
    platform::SetFileServices(&faults);
    faults.Fail(platform::FileCall::Commit, n, lost);
    RecordRef ref = 0;
    AddRecord(fb, ref, r.data());
    bool failed = !EngineOk;
    std::int16_t code = EngineError;
    std::uint16_t system = DosError, errorClass = ErrorClass();
    bool reached = faults.Calls(platform::FileCall::Commit) >= n;
    platform::SetFileServices(nullptr);
    if (!reached) {
      EXPECT_FALSE(failed);
      CloseFileblock(fb);
      break;
    }
    EXPECT_TRUE(failed) << "commit " << n;
    DataState now = Capture(fb);
    if (code == 10001) {
      ++undone;
      EXPECT_TRUE(now == before) << "commit " << n;
    } else {
      ++kept;
      EXPECT_EQ(code, 10140) << "commit " << n;
      EXPECT_EQ(system, lost);
      EXPECT_EQ(errorClass, 4);
      EXPECT_EQ(now.records.size(), before.records.size() + 1) << "commit " << n;
    }
    EXPECT_EQ(FileLength("SAVE.DIA"), 1);
    CloseFileblock(fb);
    fb = OpenSave();
    EXPECT_TRUE(Capture(fb) == now) << "commit " << n << ": from the files alone";
    CloseFileblock(fb);
    MakeBase();
  }
  EXPECT_GT(undone, 0);
  EXPECT_EQ(kept, 1);  // the commit of the cut journal
}

// A file of 32-bit positions cannot grow past 2 GiB. In save mode the refusal is undone like
// any failure, but reported as the limit it is, not as a serious I/O error.
TEST_F(SaveModeTest, TheFileSizeLimitIsReportedAsItIs) {
  constexpr std::int32_t Big = 1000000;  // slot 2146 is the last that ends within 2^31 bytes
  Fileblock fb = MakeAndOpen("HUGE", Big, {30}, {}, true);
  fb->Section(0).SlotCount = 2146;
  std::vector<std::uint8_t> record(Big, 0);
  RecordRef ref = 0;
  AddRecord(fb, ref, record.data());
  EXPECT_EQ(EngineError, 10415) << "a record beyond the limit";
  EXPECT_EQ(fb->Section(0).SlotCount, 2146);
  // Pages of 2,424 bytes: row 885,936 is the last that ends within 2^31 bytes.
  fb->Section(1).SlotCount = fb->RowCount = 885935;
  AddKey(fb, 1, 1, KeyString("k"));
  EXPECT_EQ(EngineError, 10415) << "a page beyond the limit";
  EXPECT_EQ(fb->Section(1).KeyCount, 0);
  EXPECT_EQ(FileLength("HUGE.DIA"), 1);
  DiscardFileblock(fb);
}

// A file system that cannot sync (fdatasync answers EINVAL or EROFS): the flushes still fall
// back to closing a duplicate handle, but the Fileblock says that nothing is made durable,
// from the save-mode open on, and a plain open learns it from its first flush or the query.
TEST_F(SaveModeTest, AFileSystemThatCannotSyncIsReported) {
  MakeBase();
  Fileblock fb = OpenSave();
  EXPECT_TRUE(FileblockCanSync(fb));
  EXPECT_TRUE(EngineOk);
  CloseFileblock(fb);
  for (int error : {EINVAL, EROFS}) {
    for (bool saveMode : {true, false}) {
      FaultFiles faults;
      platform::SetFileServices(&faults);
      faults.Fail(platform::FileCall::Commit, 1, platform::ErrnoBase + error).Sticky();
      fb = nullptr;
      OpenFileblock(fb, "SAVE", false, false, saveMode, false);
      ASSERT_TRUE(EngineOk) << EngineError;
      if (saveMode) {
        EXPECT_TRUE(fb->DialogFile.CommitRefused) << "the open asked already";
      }
      auto r = Record(Len, "kept");
      RecordRef ref = 0;
      AddRecord(fb, ref, r.data());
      EXPECT_TRUE(EngineOk) << "the fallback still flushes: " << EngineError;
      EXPECT_FALSE(FileblockCanSync(fb)) << error << (saveMode ? " in save mode" : "");
      EXPECT_TRUE(EngineOk) << "a query, not a failure";
      DeleteRecord(fb, ref);
      EXPECT_TRUE(EngineOk);
      CloseFileblock(fb);
      platform::SetFileServices(nullptr);
    }
  }
}

TEST_F(SaveModeTest, FailedRepairReports10180) {
  MakeBase();
  Fileblock fb = OpenSave();
  FaultFiles faults;
  platform::SetFileServices(&faults);
  faults.Fail(platform::FileCall::Write, 2, platform::AccessDenied).Sticky();  // the record write, and on
  auto r = Record(Len, "x");
  RecordRef ref;
  AddRecord(fb, ref, r.data());
  EXPECT_EQ(EngineError, 10180);
  platform::SetFileServices(nullptr);
}

}  // namespace
}  // namespace tamblin::test
