// A rebuild while another program holds a file it would replace: a child process holds the
// exclusive lock an open takes, on the data file or on the index file (which a Fileblock of
// another data file may share), and the rebuild is refused as a lock without touching a file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "maintenance/rebuild_resume.h"
#include "platform/file_services.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;

// A child process holding the exclusive lock of one file until it is let go.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      platform::OsHandle h = -1;
      auto& files = platform::PosixFileServices();
      char ok = files.Open(path.c_str(), true, h) == 0 && files.Lock(h, true) == 0 ? 'y' : 'n';
      (void)!::write(ready_[1], &ok, 1);
      char any;
      (void)!::read(release_[0], &any, 1);
      ::_exit(0);
    }
    char ok = 0;
    locked_ = ::read(ready_[0], &ok, 1) == 1 && ok == 'y';
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    char go = 'g';
    (void)!::write(release_[1], &go, 1);
    ::waitpid(pid_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
  }
  bool Locked() const { return locked_; }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

KeyString FirstBytes(void* record, KeyNumber) {
  return KeyString(std::string_view(static_cast<const char*>(record) + 4, 4));
}

class RebuildLockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Fileblock fb = MakeAndOpen("T", 30, {4});
    RecordRef ref = 0;
    AddRecord(fb, ref, Record(30, "abcd").data());
    AddKey(fb, 1, ref, KeyString("abcd"));
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk);
  }
  void Rebuild() {
    std::vector<KeyDescription> keys(MaxIndexes);
    keys[0] = {4, false};
    RebuildFileblock("T", 30, 1, keys.data(), FirstBytes);
  }
};

TEST_F(RebuildLockTest, AHeldDataOrIndexFileRefusesTheRebuildAndNothingChanges) {
  for (const char* held : {"T.DAT", "T.IX"}) {
    SCOPED_TRACE(held);
    std::vector<std::uint8_t> data = ReadBytes("T.DAT"), index = ReadBytes("T.IX");
    {
      LockHolder holder(held);
      ASSERT_TRUE(holder.Locked());
      Rebuild();
      EXPECT_EQ(EngineError, 10399);
      EXPECT_EQ(ReadBytes("T.DAT"), data);
      EXPECT_EQ(ReadBytes("T.IX"), index);
      EXPECT_FALSE(fs::exists("T.SAV"));
    }
    Rebuild();
    EXPECT_TRUE(EngineOk) << EngineError;
  }
}

// Resuming removes the partial data file only while it holds the data file's lock.
TEST_F(RebuildLockTest, ResumingIsRefusedWhileTheDataFileIsHeld) {
  fs::copy_file("T.DAT", "T.SAV");
  std::vector<std::uint8_t> partial = ReadBytes("T.DAT");
  partial[20] = 1;  // the mark a rebuild gives its new data file
  WriteBytes("T.DAT", partial);
  {
    LockHolder holder("T.DAT");
    ASSERT_TRUE(holder.Locked());
    DiscardPartialCopy("T");
    EXPECT_EQ(EngineError, 10399);
    EXPECT_TRUE(fs::exists("T.DAT"));
  }
  DiscardPartialCopy("T");
  EXPECT_TRUE(EngineOk) << EngineError;
  EXPECT_FALSE(fs::exists("T.DAT"));
  EXPECT_TRUE(fs::exists("T.SAV"));
}

// What resuming may remove: the rebuild's partial copy, never a data file of its own records.
TEST_F(RebuildLockTest, ResumingRemovesOnlyAPartialCopy) {
  std::vector<std::uint8_t> data = ReadBytes("T.DAT");
  auto marked = data;
  marked[20] = 1;
  auto other = data;
  other[40] = 'z';  // a record of its own, closed cleanly
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    DataBesideSave expected;
  };
  const Case cases[] = {
      {"cut to 0 bytes", {}, DataBesideSave::PartialCopy},
      {"a header cut short", {data.begin(), data.begin() + 10}, DataBesideSave::PartialCopy},
      {"marked modified", marked, DataBesideSave::PartialCopy},
      {"the make's empty file", {data.begin(), data.begin() + 30}, DataBesideSave::PartialCopy},
      {"the very bytes of the save file", data, DataBesideSave::PartialCopy},
      {"records of its own, closed cleanly", other, DataBesideSave::OwnRecords},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("T.SAV", data);
    auto bytes = c.bytes;
    if (std::string(c.what) == "the make's empty file") {
      for (int i : {0, 1, 2, 3}) bytes[static_cast<std::size_t>(i)] = 0xFF;  // FreeHead -1
      for (int i = 4; i < 12; ++i) bytes[static_cast<std::size_t>(i)] = 0;  // no slot
    }
    WriteBytes("T.DAT", bytes);
    EXPECT_EQ(ExamineDataBesideSave("T"), c.expected);
    DiscardPartialCopy("T");
    EXPECT_EQ(fs::exists("T.DAT"), c.expected == DataBesideSave::OwnRecords);
    EXPECT_EQ(EngineError, c.expected == DataBesideSave::OwnRecords ? 10465 : 0);
    EXPECT_EQ(ReadBytes("T.SAV"), data);
  }
}

}  // namespace
}  // namespace tamblin::test
