// Making, opening, flushing and closing Fileblocks: files on disk and the open checks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <functional>
#include <filesystem>
#include <set>

#include "engine/fileblock.h"
#include "platform/fault_files.h"
#include "platform/heap.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;

class LifecycleTest : public EngineTest {
 protected:
  void Make(const std::string& name, std::int32_t recordLength, std::vector<int> keyLengths) {
    std::vector<KeyDescription> keys(std::max<std::size_t>(keyLengths.size(), MaxIndexes));
    for (std::size_t i = 0; i < keyLengths.size(); ++i)
      keys[i].KeyLength = static_cast<std::uint8_t>(keyLengths[i]);
    MakeFileblock(name, recordLength, static_cast<std::uint16_t>(keyLengths.size()), keys.data());
  }
  Fileblock Open(const std::string& name, bool readOnly = false, bool saveMode = false) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, name, readOnly, false, saveMode, false);
    return fb;
  }
};

TEST_F(LifecycleTest, FileSizesOfNewFileblocks) {
  Make("NOIDX", 22, {});
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(FileLength("NOIDX.DAT"), 22);
  EXPECT_FALSE(fs::exists("NOIDX.IX"));
  auto dat = ReadBytes("NOIDX.DAT");
  EXPECT_EQ(LE32(dat, 0), -1);
  EXPECT_EQ(LE32(dat, 12), 22);
  EXPECT_EQ(dat[21], 0);

  Make("ONE", 40, {5});
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(FileLength("ONE.IX"), 874);
  auto ix = ReadBytes("ONE.IX");
  EXPECT_EQ(LE32(ix, 0), -1);   // FreeHead
  EXPECT_EQ(LE32(ix, 8), 0);    // SlotCount
  EXPECT_EQ(LE32(ix, 12), 874); // page length
  EXPECT_EQ(LE32(ix, 16), 0);   // RootPage

  Make("TWO", 40, {10, 20});
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(FileLength("TWO.IX"), 2988);
  ix = ReadBytes("TWO.IX");
  EXPECT_EQ(LE32(ix, 1184 + 12), 1804);  // index 2's header sits at its section offset
  Fileblock fb = Open("TWO");
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(fb->RowLength, 2988);
  EXPECT_EQ(fb->Section(2).SectionOffset, 1184);
  EXPECT_EQ(fb->Section(2).KeyLength, 20);
  EXPECT_EQ(fb->IndexCount, 2);
}

TEST_F(LifecycleTest, MakeChecksTheLastFailingCheckDecides) {
  platform::SetLargestBlockLimit(sizeof(FileblockRecord) - 1);
  Make("BAD", 21, std::vector<int>(101, 5));
  EXPECT_EQ(EngineError, 10090);
  platform::SetLargestBlockLimit(0);
  Make("BAD", 21, {5});
  EXPECT_EQ(EngineError, 10020);
  Make("BAD", 30, std::vector<int>(101, 5));
  EXPECT_EQ(EngineError, 10050);
  Make("BAD", 30, {5, 31});
  EXPECT_EQ(EngineError, 10055);
  Make("BAD", 30, {0});
  EXPECT_EQ(EngineError, 10055);
  EXPECT_FALSE(fs::exists("BAD.DAT"));
  EXPECT_FALSE(fs::exists("BAD.IX"));
}

TEST_F(LifecycleTest, MakeReplacesAnOldFileblockAndItsDialogFile) {
  Make("OLD", 30, {5});
  Fileblock fb = Open("OLD");
  auto r = Record(30, "x");
  RecordRef ref;
  AddRecord(fb, ref, r.data());
  CloseFileblock(fb);
  WriteBytes("OLD.DIA", {0});
  Make("OLD", 50, {});
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(FileLength("OLD.DAT"), 50);
  EXPECT_FALSE(fs::exists("OLD.IX"));
  EXPECT_FALSE(fs::exists("OLD.DIA"));
}

TEST_F(LifecycleTest, OpenFailures) {
  Make("GOOD", 30, {5});
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::int16_t code;
  } cases[] = {
      {"no data file", [] { fs::remove("GOOD.DAT"); }, 9903},
      {"no index file", [] { fs::remove("GOOD.IX"); }, 10010},
      {"more than 100 indexes", [] {
         auto b = ReadBytes("GOOD.DAT"); b[16] = 101; WriteBytes("GOOD.DAT", b); }, 10060},
      {"page length 875", [] {
         auto b = ReadBytes("GOOD.IX"); b[12] = 875 & 0xFF; b[13] = 875 >> 8; WriteBytes("GOOD.IX", b); }, 10120},
      {"page length of key length 31", [] {
         auto b = ReadBytes("GOOD.IX"); b[12] = 2486 & 0xFF; b[13] = 2486 >> 8; WriteBytes("GOOD.IX", b); }, 10121},
      {"modified mark set", [] {
         auto b = ReadBytes("GOOD.DAT"); b[20] = 1; WriteBytes("GOOD.DAT", b); }, 10010},
      {"journal pending, read-only", [] { WriteBytes("GOOD.DIA", std::vector<std::uint8_t>(35, 0)); }, 10440},
      {"missing directory", [] { fs::remove("GOOD.DAT"); }, 9900},
  };
  for (auto& c : cases) {
    Make("GOOD", 30, {5});
    ASSERT_TRUE(EngineOk);
    c.damage();
    std::string name = std::string(c.what) == "missing directory" ? "nodir/GOOD" : "GOOD";
    bool readOnly = std::string(c.what).find("read-only") != std::string::npos;
    Fileblock fb = Open(name, readOnly);
    EXPECT_FALSE(EngineOk) << c.what;
    EXPECT_EQ(EngineError, c.code) << c.what;
    EXPECT_EQ(fb, nullptr) << c.what;
    EXPECT_EQ(OpenList, nullptr) << c.what;
    fs::remove("GOOD.DIA");
  }
}

TEST_F(LifecycleTest, NothingStaysAllocatedAfterAFailedOpen) {
  Make("LEAK", 30, {5, 7});
  fs::remove("LEAK.IX");
  std::size_t before = platform::HeapInUse();
  Open("LEAK");
  EXPECT_EQ(EngineError, 10010);
  EXPECT_EQ(platform::HeapInUse(), before);
}

TEST_F(LifecycleTest, FlagNormalisation) {
  Make("FLAGS", 30, {5});
  Fileblock fb = nullptr;
  OpenFileblock(fb, "FLAGS", false, true, true, false);  // AllReadOnly: read-only, no save mode
  ASSERT_TRUE(EngineOk);
  EXPECT_TRUE(fb->ReadOnly);
  EXPECT_FALSE(fb->SaveMode);
  EXPECT_FALSE(fs::exists("FLAGS.DIA"));
  CloseFileblock(fb);
}

TEST_F(LifecycleTest, DialogFileStates) {
  Make("DIA", 30, {5});
  // Save mode creates a 1-byte dialog file that stays after the close.
  Fileblock fb = Open("DIA", false, true);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(FileLength("DIA.DIA"), 1);
  CloseFileblock(fb);
  EXPECT_EQ(FileLength("DIA.DIA"), 1);
  // A read-only open leaves a clean dialog file; a writable open without save mode deletes it.
  fb = Open("DIA", true);
  ASSERT_TRUE(EngineOk);
  CloseFileblock(fb);
  EXPECT_TRUE(fs::exists("DIA.DIA"));
  fb = Open("DIA");
  ASSERT_TRUE(EngineOk);
  CloseFileblock(fb);
  EXPECT_FALSE(fs::exists("DIA.DIA"));
  // A dialog file of the network shape counts as clean: (1 + 1) div 8 + 4 bytes, 2000 at offset 1.
  WriteBytes("DIA.DIA", {0, 2000 & 0xFF, 2000 >> 8, 0});
  fb = Open("DIA", true);
  EXPECT_TRUE(EngineOk) << EngineError;
  CloseFileblock(fb);
}

TEST_F(LifecycleTest, SecondCloseThroughTheSameVariable) {
  Make("TWICE", 30, {});
  Fileblock fb = Open("TWICE");
  Fileblock copy = fb;
  CloseFileblock(fb);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(fb, nullptr);
  CloseFileblock(fb);
  EXPECT_EQ(EngineError, 10445);
  CloseFileblock(copy);  // a dangling copy is refused, never read through
  EXPECT_EQ(EngineError, 10445);
}

TEST_F(LifecycleTest, FlushClearsTheModifiedMark) {
  Make("FLUSH", 30, {5});
  Fileblock fb = Open("FLUSH");
  auto r = Record(30, "x");
  RecordRef ref;
  AddRecord(fb, ref, r.data());
  EXPECT_EQ(ReadBytes("FLUSH.DAT")[20], 1);
  FlushFileblock(fb);
  ASSERT_TRUE(EngineOk);
  auto b = ReadBytes("FLUSH.DAT");
  EXPECT_EQ(b[20], 0);
  EXPECT_EQ(LE32(b, 8), 1);
  AddRecord(fb, ref, r.data());
  EXPECT_EQ(ReadBytes("FLUSH.DAT")[20], 1);
  CloseFileblock(fb);
}

TEST_F(LifecycleTest, ModifiedMarkAfterAProgramEnds) {
  Make("EXIT", 30, {5});
  Make("KILL", 30, {5});
  // A child that ends without closing leaves the mark 0 thanks to the termination hook;
  // one killed outright leaves 1, and the next open asks for a rebuild.
  for (const char* name : {"EXIT", "KILL"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Fileblock fb = nullptr;
      OpenFileblock(fb, name, false, false, false, false);
      auto r = Record(30, "child");
      RecordRef ref;
      AddRecord(fb, ref, r.data());
      if (std::string(name) == "KILL") ::raise(SIGKILL);
      std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(ReadBytes("EXIT.DAT")[20], 0);
  EXPECT_EQ(LE32(ReadBytes("EXIT.DAT"), 8), 1);
  EXPECT_EQ(ReadBytes("KILL.DAT")[20], 1);
  Open("KILL");
  EXPECT_EQ(EngineError, 10010);
}

TEST_F(LifecycleTest, NamesTooLongAreRefusedNotCut) {
  std::string longName(61, 'n');  // with ".DAT" 65 characters
  Make(longName, 30, {});
  EXPECT_EQ(EngineError, 9900);
  Make(std::string(193, 'a'), 30, {});
  EXPECT_EQ(EngineError, 9900);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A blank inside a name would once have been dropped, so that "my file" made, opened and
// emptied "myfile". Now the name is refused and no file of the other name is touched;
// blanks at the ends and around ";" still go.
TEST_F(LifecycleTest, ABlankInsideANameIsRefusedNotDropped) {
  Make("myfile", 30, {5});
  ASSERT_TRUE(EngineOk);
  Fileblock fb = Open("myfile");
  ASSERT_TRUE(EngineOk);
  RecordRef ref = 0;
  auto record = Record(30, "kept");
  AddRecord(fb, ref, record.data());
  CloseFileblock(fb);
  auto dat = ReadBytes("myfile.DAT");
  auto ix = ReadBytes("myfile.IX");

  for (const char* name : {"my file", "my file;myfile", "myfile;my file"}) {
    SCOPED_TRACE(name);
    Make(name, 30, {5});
    EXPECT_EQ(EngineError, 9900);
    Fileblock other = Open(name);
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(EngineError, 9900);
    EXPECT_EQ(other, nullptr);
  }
  EXPECT_EQ(ReadBytes("myfile.DAT"), dat);
  EXPECT_EQ(ReadBytes("myfile.IX"), ix);

  fb = Open("  myfile ; myfile ");
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(UsedRecords(fb), 1);
  CloseFileblock(fb);
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"myfile.DAT", "myfile.IX"}));
}

TEST_F(LifecycleTest, HundredIndexes) {
  std::vector<int> lengths(100);
  std::int32_t row = 0;
  for (int i = 0; i < 100; ++i) {
    lengths[i] = 1 + i % 30;
    row += 62 * (lengths[i] + 9) + 6;
  }
  Make("MANY", 30, lengths);
  ASSERT_TRUE(EngineOk);
  Fileblock fb = Open("MANY");
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(fb->IndexCount, 100);
  EXPECT_EQ(fb->RowLength, row);
  CloseFileblock(fb);
}

TEST_F(LifecycleTest, CloseFailures) {
  Make("A", 30, {5});
  Make("B", 30, {});
  Fileblock a = Open("A");
  Fileblock b = Open("B", true);  // read-only: its close writes nothing
  auto r = Record(30, "x");
  RecordRef ref;
  AddRecord(a, ref, r.data());
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  // The header write of step 2 fails: the Fileblock stays open and registered.
  faults.Fail(platform::FileCall::Write, 1, platform::AccessDenied);
  Fileblock keep = a;
  CloseFileblock(a);
  EXPECT_EQ(EngineError, 10140);
  EXPECT_EQ(a, keep);
  EXPECT_TRUE(IsOpenFileblock(a));
  // ExitEngine reports that Fileblock's error, closes the others and stays initialised.
  faults.Fail(platform::FileCall::Write, 1, platform::AccessDenied).Sticky();
  ExitEngine();
  EXPECT_EQ(EngineError, 10140);
  EXPECT_TRUE(Engine.EngineInitialised);
  EXPECT_TRUE(IsOpenFileblock(a));
  EXPECT_FALSE(IsOpenFileblock(b));
  // A failing close of a file ends the close with 10160, the Fileblock released all the same.
  faults.Reset();
  faults.Fail(platform::FileCall::Close, 1, platform::InvalidHandle);
  CloseFileblock(a);
  EXPECT_EQ(EngineError, 10160);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(OpenList, nullptr);
  platform::SetFileServices(nullptr);
}

// A key operation that fails on a full disk leaves the index to be rebuilt: flush and close
// still write what they can, with the modified mark set, and say that it is set.
TEST_F(LifecycleTest, FlushAndCloseReportAFileblockLeftToBeRebuilt) {
  for (bool flushFirst : {false, true}) {
    Make("A", 30, {5});
    Fileblock a = Open("A");
    auto r = Record(30, "x");
    RecordRef ref;
    AddRecord(a, ref, r.data());
    {
      platform::FaultFiles faults;
      platform::SetFileServices(&faults);
      faults.Fail(platform::FileCall::Write, 1, platform::ErrnoBase + ENOSPC);  // the new root's row
      AddKey(a, 1, ref, KeyString("x"));
      EXPECT_FALSE(EngineOk);
      platform::SetFileServices(nullptr);
    }
    if (flushFirst) {
      FlushFileblock(a);
      EXPECT_EQ(EngineError, 10010);
    }
    CloseFileblock(a);
    EXPECT_EQ(EngineError, 10160) << flushFirst;
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(OpenList, nullptr);
    Fileblock again = nullptr;
    OpenFileblock(again, "A", false, false, false, false);
    EXPECT_EQ(EngineError, 10010);
  }
}

}  // namespace
}  // namespace tamblin::test
