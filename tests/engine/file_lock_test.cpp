// Two programs on one Fileblock: a child process holds it open while this one tries to open,
// rebuild or repair it. The data file's lock keeps a writer alone and lets readers share.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/fileblock.h"
#include "platform/file_services.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

std::vector<KeyDescription> OneKey() {
  std::vector<KeyDescription> keys(MaxIndexes);
  keys[0] = {5, false};
  return keys;
}

BuildKeyFunction NoKey = [](void*, KeyNumber) { return KeyString("k"); };

// A child process that opens the Fileblock as asked, says so, and keeps it open until told.
class Holder {
 public:
  Holder(const std::string& name, bool readOnly, bool saveMode) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      Fileblock fb = nullptr;
      OpenFileblock(fb, name, readOnly, false, saveMode, false);
      char ok = EngineOk ? 'y' : 'n';
      (void)!::write(ready_[1], &ok, 1);
      char any;
      (void)!::read(release_[0], &any, 1);
      if (fb) CloseFileblock(fb);
      ::_exit(EngineOk ? 0 : 1);
    }
    char ok = 0;
    opened_ = ::read(ready_[0], &ok, 1) == 1 && ok == 'y';
  }
  ~Holder() { Release(); }
  bool Opened() const { return opened_; }
  // Lets the child close the Fileblock and end; true if its close worked.
  bool Release() {
    if (pid_ <= 0) return false;
    char go = 'g';
    (void)!::write(release_[1], &go, 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool opened_ = false;
};

class FileLockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::vector<KeyDescription> keys = OneKey();
    MakeFileblock("LOCK", 30, 1, keys.data());
    ASSERT_TRUE(EngineOk);
  }
  // Opens as asked; expects the open to be refused as a file in use, leaving nothing open.
  void ExpectInUse(bool readOnly, bool saveMode, const std::string& what) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, "LOCK", readOnly, false, saveMode, false);
    EXPECT_EQ(EngineError, 10140) << what;
    EXPECT_EQ(DosError, platform::SharingViolation) << what;
    EXPECT_EQ(fb, nullptr) << what;
    EXPECT_EQ(OpenList, nullptr) << what;
  }
};

TEST_F(FileLockTest, AWriterKeepsEveryOtherProgramOut) {
  for (bool saveMode : {false, true}) {
    Holder writer("LOCK", false, saveMode);
    ASSERT_TRUE(writer.Opened());
    std::string mode = saveMode ? "writer in save mode" : "writer";
    ExpectInUse(false, false, mode + ", second writer");
    ExpectInUse(false, true, mode + ", second writer in save mode");
    ExpectInUse(true, false, mode + ", reader");
    EXPECT_TRUE(writer.Release());
  }
  Fileblock fb = nullptr;
  OpenFileblock(fb, "LOCK", false, false, false, false);
  EXPECT_TRUE(EngineOk) << "once the other program has closed it: " << EngineError;
  CloseFileblock(fb);
}

TEST_F(FileLockTest, ReadersShareAndKeepWritersOut) {
  Holder reader("LOCK", true, false);
  ASSERT_TRUE(reader.Opened());
  Fileblock fb = nullptr;
  OpenFileblock(fb, "LOCK", true, false, false, false);
  EXPECT_TRUE(EngineOk) << "a second reader: " << EngineError;
  CloseFileblock(fb);
  ExpectInUse(false, false, "writer beside a reader");
  EXPECT_TRUE(reader.Release());
}

// A journal in the dialog file of a Fileblock that another program has open in save mode is
// that program's live journal: a second open must neither replay nor cut it.
TEST_F(FileLockTest, ALiveJournalIsNeitherReplayedNorCut) {
  Holder writer("LOCK", false, true);
  ASSERT_TRUE(writer.Opened());
  std::vector<std::uint8_t> journal = ReadBytes("LOCK.DIA");
  ASSERT_EQ(journal.size(), 1u);
  std::vector<std::uint8_t> record(34, 0);
  record[0] = 0xE8;  // tag 1000: a header record of the data section
  record[1] = 0x03;
  journal.insert(journal.end(), record.begin(), record.end());
  WriteBytes("LOCK.DIA", journal);
  std::vector<std::uint8_t> data = ReadBytes("LOCK.DAT");
  ExpectInUse(false, true, "save mode");
  ExpectInUse(false, false, "without save mode");
  EXPECT_EQ(ReadBytes("LOCK.DIA"), journal);
  EXPECT_EQ(ReadBytes("LOCK.DAT"), data);
  WriteBytes("LOCK.DIA", {0});
  EXPECT_TRUE(writer.Release());
}

TEST_F(FileLockTest, ARebuildWaitsForNoOneAndTouchesNothing) {
  Holder writer("LOCK", false, false);
  ASSERT_TRUE(writer.Opened());
  std::vector<std::uint8_t> data = ReadBytes("LOCK.DAT"), index = ReadBytes("LOCK.IX");
  std::vector<KeyDescription> keys = OneKey();
  RebuildFileblock("LOCK", 30, 1, keys.data(), NoKey);
  EXPECT_EQ(EngineError, 10399);
  EXPECT_EQ(ReadBytes("LOCK.DAT"), data);
  EXPECT_EQ(ReadBytes("LOCK.IX"), index);
  EXPECT_FALSE(std::filesystem::exists("LOCK.SAV"));
  EXPECT_TRUE(writer.Release());
  RebuildFileblock("LOCK", 30, 1, keys.data(), NoKey);
  EXPECT_TRUE(EngineOk) << EngineError;
}

// A make replaces every file of its Fileblock: while another program has it open, reading or
// writing, the make is refused and leaves the files as they were.
TEST_F(FileLockTest, AMakeIsRefusedWhileAnotherProgramHasTheFileblockOpen) {
  std::vector<KeyDescription> keys = OneKey();
  for (bool readOnly : {false, true}) {
    for (bool saveMode : {false, true}) {
      if (readOnly && saveMode) continue;
      Holder holder("LOCK", readOnly, saveMode);
      ASSERT_TRUE(holder.Opened());
      std::vector<std::uint8_t> data = ReadBytes("LOCK.DAT"), index = ReadBytes("LOCK.IX");
      const bool dialog = std::filesystem::exists("LOCK.DIA");
      MakeFileblock("LOCK", 40, 1, keys.data());
      std::string mode = std::string(readOnly ? "reader" : "writer") + (saveMode ? " in save mode" : "");
      EXPECT_EQ(EngineError, 10140) << mode;
      EXPECT_EQ(DosError, platform::SharingViolation) << mode;
      EXPECT_EQ(ReadBytes("LOCK.DAT"), data) << mode;
      EXPECT_EQ(ReadBytes("LOCK.IX"), index) << mode;
      EXPECT_EQ(std::filesystem::exists("LOCK.DIA"), dialog) << mode;
      EXPECT_TRUE(holder.Release()) << mode << ": the holder's close";
    }
  }
  MakeFileblock("LOCK", 40, 1, keys.data());
  EXPECT_TRUE(EngineOk) << "once no one has it open: " << EngineError;
}

// Two data files naming one index file ("T" and "U;T"), and two data files whose dialog files
// are one file: the second open is refused, as one of the same data file is.
TEST_F(FileLockTest, TheIndexFileAndTheDialogFileAreLockedToo) {
  std::vector<KeyDescription> keys = OneKey();
  MakeFileblock("OTHER", 30, 1, keys.data());
  ASSERT_TRUE(EngineOk);
  {
    Holder writer("LOCK", false, false);
    ASSERT_TRUE(writer.Opened());
    Fileblock fb = nullptr;
    OpenFileblock(fb, "OTHER;LOCK", false, false, false, false);
    EXPECT_EQ(EngineError, 10140) << "one index file, two data files";
    EXPECT_EQ(DosError, platform::SharingViolation);
    EXPECT_EQ(fb, nullptr);
    EXPECT_TRUE(writer.Release());
  }
  {
    Holder reader("LOCK", true, false);
    ASSERT_TRUE(reader.Opened());
    Fileblock fb = nullptr;
    OpenFileblock(fb, "OTHER;LOCK", false, false, false, false);
    EXPECT_EQ(EngineError, 10140) << "a writer of an index file that a reader has open";
    OpenFileblock(fb, "OTHER;LOCK", true, false, false, false);
    EXPECT_TRUE(EngineOk) << "readers share it: " << EngineError;
    CloseFileblock(fb);
    EXPECT_TRUE(reader.Release());
  }
  {
    Holder writer("LOCK", false, true);
    ASSERT_TRUE(writer.Opened());
    std::filesystem::create_hard_link("LOCK.DIA", "OTHER.DIA");
    Fileblock fb = nullptr;
    OpenFileblock(fb, "OTHER", false, false, true, false);
    EXPECT_EQ(EngineError, 10140) << "one dialog file, two data files";
    EXPECT_EQ(fb, nullptr);
    EXPECT_EQ(FileLength("LOCK.DIA"), 1);
    EXPECT_TRUE(writer.Release());
  }
}

}  // namespace
}  // namespace tamblin::test
