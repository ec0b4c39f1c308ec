// The fault-injecting file services themselves: counting, failures, short transfers, call
// records and the crash view. They are driven directly, without the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::platform {
namespace {

namespace fs = std::filesystem;

class FaultFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tamblin-faults-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  // Creates `name` holding `text` through the real system.
  void Seed(const std::string& name, const std::string& text) {
    test::WriteBytes(P(name), {text.begin(), text.end()});
  }
  std::string Disk(const std::string& name) const {
    auto b = test::ReadBytes(P(name));
    return {b.begin(), b.end()};
  }
  std::string ReadAll(OsHandle h) {
    std::int64_t at = 0;
    EXPECT_EQ(faults_.Seek(h, 0, SeekFrom::Begin, at), NoError);
    char buf[256];
    std::uint32_t got = 0;
    EXPECT_EQ(faults_.Read(h, buf, sizeof buf, got), NoError);
    return std::string(buf, got);
  }
  int WriteText(OsHandle h, const std::string& text) {
    std::uint32_t n = 0;
    return faults_.Write(h, text.data(), static_cast<std::uint32_t>(text.size()), n);
  }

  fs::path dir_;
  FaultFiles faults_;
};

// Five calls of mixed kinds on one handle; which of them an armed failure hits.
TEST_F(FaultFilesTest, FailHitsTheNthMatchingCallAndStickyGoesOn) {
  struct Case {
    CallSet calls;
    std::uint64_t n;
    bool sticky;
    std::string expect;  // per call: . succeeded, x failed
  };
  // Calls: write, seek, write, read, close.
  const Case cases[] = {
      {AnyCall, 1, false, "x...."},
      {AnyCall, 3, false, "..x.."},
      {Only(FileCall::Seek), 1, false, ".x..."},
      {Only(FileCall::Write), 2, false, "..x.."},
      {Only(FileCall::Write), 1, true, "x.x.."},
      {AnyCall, 2, true, ".xxxx"},
      {Only(FileCall::Read), 2, false, "....."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    faults_.Reset();
    OsHandle h = -1;
    ASSERT_EQ(faults_.Create(P("f").c_str(), h), NoError);
    faults_.Fail(c.calls, c.n, AccessDenied);
    if (c.sticky) faults_.Sticky();
    std::int64_t at = 0;
    char buf[4];
    std::uint32_t n = 0;
    std::string got;
    got += WriteText(h, "ab") == NoError ? '.' : 'x';
    got += faults_.Seek(h, 0, SeekFrom::Begin, at) == NoError ? '.' : 'x';
    got += WriteText(h, "cd") == NoError ? '.' : 'x';
    got += faults_.Read(h, buf, 2, n) == NoError ? '.' : 'x';
    int closed = faults_.Close(h);
    got += closed == NoError ? '.' : 'x';
    if (closed != NoError) {
      faults_.Disarm();
      // A close that reports an error lets the handle go all the same, as the system does.
      EXPECT_EQ(faults_.Close(h), InvalidHandle);
    }
    EXPECT_EQ(got, c.expect);
    for (const CallRecord& r : faults_.Log())
      EXPECT_EQ(r.Injected, r.Result == AccessDenied);
  }
}

TEST_F(FaultFilesTest, CountersCountEveryCallByKind) {
  Seed("f", "hello");
  OsHandle h = -1;
  faults_.Fail(FileCall::Read, 1, InvalidHandle);
  ASSERT_EQ(faults_.Open(P("f").c_str(), true, h), NoError);
  char buf[8];
  std::uint32_t got = 0;
  EXPECT_EQ(faults_.Read(h, buf, 5, got), InvalidHandle);
  EXPECT_EQ(faults_.Read(h, buf, 5, got), NoError);
  EXPECT_EQ(faults_.Close(h), NoError);
  EXPECT_EQ(faults_.Calls(), 4u);
  EXPECT_EQ(faults_.Calls(FileCall::Read), 2u);
  EXPECT_EQ(faults_.Calls(Only(FileCall::Open) | Only(FileCall::Close)), 2u);
  EXPECT_EQ(faults_.Calls(FileCall::Write), 0u);
}

TEST_F(FaultFilesTest, ShortenedTransfersMoveFewerBytesAndReportSuccess) {
  OsHandle h = -1;
  ASSERT_EQ(faults_.Create(P("f").c_str(), h), NoError);
  faults_.Shorten(FileCall::Write, 1, 3).Shorten(FileCall::Read, 1, 2);
  std::uint32_t n = 0;
  EXPECT_EQ(faults_.Write(h, "abcdefghij", 10, n), NoError);
  EXPECT_EQ(n, 7u);
  std::int64_t at = 0;
  faults_.Seek(h, 0, SeekFrom::Begin, at);
  char buf[16];
  EXPECT_EQ(faults_.Read(h, buf, 7, n), NoError);
  EXPECT_EQ(std::string(buf, n), "abcde");
  // Shortening a 1-byte write to nothing must not cut the file.
  faults_.Shorten(FileCall::Write, 1, 5);
  EXPECT_EQ(faults_.Write(h, "z", 1, n), NoError);
  EXPECT_EQ(n, 0u);
  faults_.Close(h);
  EXPECT_EQ(Disk("f"), "abcdefg");
}

TEST_F(FaultFilesTest, RecordsTrackPositionsPerHandleAndAcrossDuplicates) {
  Seed("f", "0123456789");
  OsHandle a = -1, b = -1, dup = -1;
  ASSERT_EQ(faults_.Open(P("f").c_str(), false, a), NoError);
  ASSERT_EQ(faults_.Open(P("f").c_str(), true, b), NoError);
  std::int64_t at = 0;
  char buf[4];
  std::uint32_t n = 0;
  faults_.Seek(a, 6, SeekFrom::Begin, at);
  faults_.Read(b, buf, 3, n);
  faults_.Duplicate(a, dup);
  faults_.Read(dup, buf, 2, n);  // shares a's position
  faults_.Write(a, "xy", 2, n);
  faults_.Seek(b, -1, SeekFrom::End, at);
  EXPECT_EQ(faults_.Position(a), 10);
  EXPECT_EQ(faults_.Position(b), 9);
  const auto log = faults_.Log(Only(FileCall::Read) | Only(FileCall::Write));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Position, 0);
  EXPECT_EQ(log[1].Position, 6);
  EXPECT_EQ(log[1].Handle, dup);
  EXPECT_EQ(log[2].Position, 8);
  EXPECT_EQ(log[2].Path, P("f"));
  EXPECT_EQ(faults_.Lengths(FileCall::Read), (std::vector<std::uint32_t>{3, 2}));
  for (OsHandle h : {a, b, dup}) EXPECT_EQ(faults_.Close(h), NoError);
  EXPECT_EQ(faults_.Position(a), -1);
}

TEST_F(FaultFilesTest, CrashAtTheNthWriteKeepsItAndLaterChangesOffTheDisk) {
  OsHandle h = -1;
  ASSERT_EQ(faults_.Create(P("f").c_str(), h), NoError);
  faults_.CrashAt(2);
  EXPECT_EQ(WriteText(h, "aa"), NoError);
  EXPECT_FALSE(faults_.Crashed());
  EXPECT_EQ(WriteText(h, "bb"), NoError);
  EXPECT_TRUE(faults_.Crashed());
  EXPECT_EQ(faults_.Commit(h), NoError);
  EXPECT_EQ(WriteText(h, "cc"), NoError);
  // The engine's view goes on; the disk stopped at the crash point.
  EXPECT_EQ(ReadAll(h), "aabbcc");
  std::int64_t size = 0;
  faults_.Seek(h, 0, SeekFrom::End, size);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(Disk("f"), "aa");
  const auto writes = faults_.Log(Only(FileCall::Write));
  EXPECT_TRUE(writes[0].Applied);
  EXPECT_FALSE(writes[1].Applied);
  EXPECT_EQ(faults_.Close(h), NoError);
}

TEST_F(FaultFilesTest, AfterACrashNamesLiveInMemoryUntilReset) {
  Seed("keep", "disk");
  Seed("gone", "old");
  faults_.CrashNow();
  OsHandle h = -1;
  // Creating, deleting and renaming are seen by later calls but not on disk.
  ASSERT_EQ(faults_.Create(P("new").c_str(), h), NoError);
  EXPECT_EQ(WriteText(h, "fresh"), NoError);
  EXPECT_EQ(faults_.Close(h), NoError);
  EXPECT_EQ(faults_.Delete(P("gone").c_str()), NoError);
  EXPECT_EQ(faults_.Rename(P("keep").c_str(), P("moved").c_str()), NoError);
  EXPECT_EQ(faults_.Delete(P("gone").c_str()), FileNotFound);
  EXPECT_EQ(faults_.Open(P("keep").c_str(), true, h), FileNotFound);
  std::uint16_t attributes = 0;
  EXPECT_EQ(faults_.Attributes(P("new").c_str(), attributes), NoError);
  ASSERT_EQ(faults_.Open(P("moved").c_str(), false, h), NoError);
  EXPECT_EQ(ReadAll(h), "disk");
  faults_.Close(h);
  ASSERT_EQ(faults_.Open(P("new").c_str(), true, h), NoError);
  EXPECT_EQ(ReadAll(h), "fresh");
  faults_.Close(h);
  EXPECT_EQ(Disk("keep"), "disk");
  EXPECT_EQ(Disk("gone"), "old");
  EXPECT_FALSE(fs::exists(P("new")));
  EXPECT_FALSE(fs::exists(P("moved")));

  faults_.Reset();
  EXPECT_FALSE(faults_.Crashed());
  EXPECT_EQ(faults_.Open(P("new").c_str(), true, h), FileNotFound);
  ASSERT_EQ(faults_.Open(P("keep").c_str(), true, h), NoError);
  EXPECT_EQ(ReadAll(h), "disk");
  faults_.Close(h);
}

TEST_F(FaultFilesTest, HandlesOpenAtTheCrashShareOneMemoryCopy) {
  Seed("f", "abcdef");
  OsHandle w = -1, r = -1;
  ASSERT_EQ(faults_.Open(P("f").c_str(), false, w), NoError);
  ASSERT_EQ(faults_.Open(P("f").c_str(), true, r), NoError);
  std::int64_t at = 0;
  faults_.Seek(w, 2, SeekFrom::Begin, at);
  faults_.CrashNow();
  EXPECT_EQ(WriteText(w, "XY"), NoError);
  EXPECT_EQ(ReadAll(r), "abXYef");
  std::uint32_t n = 0;
  EXPECT_EQ(faults_.Write(w, nullptr, 0, n), NoError);  // cut after "abXY"
  EXPECT_EQ(ReadAll(r), "abXY");
  EXPECT_EQ(Disk("f"), "abcdef");
  faults_.Close(w);
  faults_.Close(r);
}

// A file durable as "0123456789" at its last commit, then three writes and a crash: what each
// power-cut model leaves on the disk, while the engine's view keeps every write.
TEST_F(FaultFilesTest, PowerCutLeavesWhatTheModelKeepsOfTheUnsyncedWrites) {
  struct Case {
    PowerCutModel model;
    std::set<std::string> allowed;  // every disk image the model may leave
  };
  // Writes since the commit: "AB" at 2, "CDEF" at 12 (past the end: 10, 11 become a gap),
  // "GH" at 0; the crash then comes at a commit.
  const std::string durable = "0123456789";
  const Case cases[] = {
      {PowerCutModel::KeepAll, {std::string("GHAB456789") + '\0' + '\0' + "CDEF"}},
      {PowerCutModel::DropAll, {durable}},
      // Sector ends lie far beyond these writes: whole writes arrive.
      {PowerCutModel::TornSector, {std::string("GHAB456789") + '\0' + '\0' + "CDEF"}},
      // Only the last write ("GH" at 0) is torn: none or one of its bytes.
      {PowerCutModel::TornByte,
       {std::string("01AB456789") + '\0' + '\0' + "CDEF", std::string("G1AB456789") + '\0' + '\0' + "CDEF"}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(std::string(PowerCutModelName(c.model)) + ", seed " + std::to_string(seed));
      faults_.Reset();
      Seed("f", durable);
      faults_.PowerCut(c.model, seed);
      OsHandle h = -1;
      ASSERT_EQ(faults_.Open(P("f").c_str(), false, h), NoError);
      ASSERT_EQ(faults_.Commit(h), NoError);
      std::int64_t at = 0;
      faults_.Seek(h, 2, SeekFrom::Begin, at);
      WriteText(h, "AB");
      faults_.Seek(h, 12, SeekFrom::Begin, at);
      WriteText(h, "CDEF");
      faults_.Seek(h, 0, SeekFrom::Begin, at);
      WriteText(h, "GH");
      faults_.CrashAt(1, Only(FileCall::Commit));
      EXPECT_EQ(faults_.Commit(h), NoError);
      EXPECT_EQ(ReadAll(h), std::string("GHAB456789") + '\0' + '\0' + "CDEF");
      EXPECT_TRUE(c.allowed.count(Disk("f"))) << Disk("f");
      faults_.Close(h);
    }
  }
}

TEST_F(FaultFilesTest, PowerCutWithARandomSubsetKeepsSomeWritesAndTearsTheLastKept) {
  // Four one-sector writes into a file of zeros, then a crash: each write arrives whole, torn
  // at its front, or not at all; over many seeds every one of these happens.
  std::set<std::string> seen;
  for (std::uint32_t seed = 1; seed <= 64; ++seed) {
    faults_.Reset();
    Seed("f", std::string(16, '.'));
    faults_.PowerCut(PowerCutModel::RandomSubset, seed);
    OsHandle h = -1;
    ASSERT_EQ(faults_.Open(P("f").c_str(), false, h), NoError);
    for (int i = 0; i < 4; ++i) WriteText(h, "wxyz");
    faults_.CrashNow();
    std::string disk = Disk("f");
    ASSERT_EQ(disk.size(), 16u);
    for (int i = 0; i < 4; ++i) {
      std::string part = disk.substr(4 * i, 4);
      EXPECT_TRUE(part == "...." || part == "wxyz" || part == "w..." || part == "wx.." ||
                  part == "wxy.")
          << disk;
      seen.insert(part);
    }
    EXPECT_EQ(ReadAll(h), "wxyzwxyzwxyzwxyz");
    faults_.Close(h);
  }
  EXPECT_TRUE(seen.count("....") && seen.count("wxyz") && seen.size() >= 3);
}

TEST_F(FaultFilesTest, PowerCutTearsAtASectorEndAndACommitMakesWritesDurable) {
  Seed("f", "");
  faults_.PowerCut(PowerCutModel::TornSector, 3);
  OsHandle h = -1;
  ASSERT_EQ(faults_.Open(P("f").c_str(), false, h), NoError);
  WriteText(h, "durable");
  ASSERT_EQ(faults_.Commit(h), NoError);
  WriteText(h, std::string(1500, 'x'));  // bytes 7..1506: sector ends at 512 and 1024 inside
  faults_.CrashNow();
  std::int64_t length = static_cast<std::int64_t>(Disk("f").size());
  EXPECT_TRUE(length == 512 || length == 1024) << length;
  EXPECT_EQ(Disk("f").substr(0, 7), "durable");
  faults_.Close(h);
}

// With names durable only at a directory sync, a power cut undoes the creates, renames and
// deletes since the last sync of their directory, newest first, as far as the model drops them.
TEST_F(FaultFilesTest, PowerCutUndoesNameChangesNoDirectorySyncMadeDurable) {
  struct Case {
    PowerCutModel model;
    bool synced;  // the directory synced after the changes
    std::set<std::string> files;  // what the disk holds after the cut
  };
  const Case cases[] = {
      {PowerCutModel::DropAll, false, {"old=old", "gone=here"}},
      {PowerCutModel::DropAll, true, {"new=new", "moved=old"}},
      {PowerCutModel::KeepAll, false, {"new=new", "moved=old"}},
      {PowerCutModel::TornByte, false, {"new=new", "moved=old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PowerCutModelName(c.model)) + (c.synced ? ", synced" : ""));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Seed("old", "old");
    Seed("gone", "here");
    faults_.Reset();
    faults_.PowerCut(c.model, 5).UnsyncedDirectories();
    OsHandle h = -1;
    ASSERT_EQ(faults_.Create(P("new").c_str(), h), NoError);
    WriteText(h, "new");
    ASSERT_EQ(faults_.Commit(h), NoError);  // the data is durable, its name not yet
    faults_.Close(h);
    ASSERT_EQ(faults_.Rename(P("old").c_str(), P("moved").c_str()), NoError);
    ASSERT_EQ(faults_.Delete(P("gone").c_str()), NoError);
    if (c.synced) {
      ASSERT_EQ(faults_.SyncDirectory(P("new").c_str()), NoError);
    }
    faults_.CrashNow();
    std::set<std::string> disk;
    for (const auto& e : fs::directory_iterator(dir_))
      disk.insert(e.path().filename().string() + "=" + Disk(e.path().filename().string()));
    EXPECT_EQ(disk, c.files);
  }
  faults_.Reset();
}

TEST_F(FaultFilesTest, ADirectorySyncIsCountedFailedAndCrashedAtLikeAnyCall) {
  Seed("f", "x");
  faults_.Fail(FileCall::SyncDirectory, 1, ErrnoBase + EIO);
  EXPECT_EQ(faults_.SyncDirectory(P("f").c_str()), ErrnoBase + EIO);
  EXPECT_EQ(faults_.SyncDirectory(P("f").c_str()), NoError);
  EXPECT_EQ(faults_.Calls(FileCall::SyncDirectory), 2u);
  EXPECT_STREQ(FileCallName(FileCall::SyncDirectory), "directory sync");
  // A crash at the sync leaves the rename before it undone under a model that drops it.
  faults_.Reset();
  faults_.PowerCut(PowerCutModel::DropAll).UnsyncedDirectories();
  faults_.CrashAt(1, Only(FileCall::SyncDirectory));
  ASSERT_EQ(faults_.Rename(P("f").c_str(), P("g").c_str()), NoError);
  EXPECT_EQ(faults_.SyncDirectory(P("g").c_str()), NoError);
  EXPECT_TRUE(faults_.Crashed());
  EXPECT_TRUE(fs::exists(P("f")));
  EXPECT_FALSE(fs::exists(P("g")));
  faults_.Reset();
  EXPECT_EQ(PosixFileServices().SyncDirectory(P("f").c_str()), NoError);
  EXPECT_NE(PosixFileServices().SyncDirectory(P("nowhere/f").c_str()), NoError);
}

TEST_F(FaultFilesTest, ALockCanBeFailedLikeAnyCall) {
  Seed("f", "x");
  OsHandle h = -1;
  ASSERT_EQ(faults_.Open(P("f").c_str(), false, h), NoError);
  faults_.Fail(FileCall::Lock, 1, SharingViolation);
  EXPECT_EQ(faults_.Lock(h, true), SharingViolation);
  EXPECT_EQ(faults_.Lock(h, true), NoError);
  EXPECT_EQ(faults_.Calls(FileCall::Lock), 2u);
  EXPECT_STREQ(FileCallName(FileCall::Lock), "lock");
  faults_.Close(h);
}

TEST_F(FaultFilesTest, UninstallsItselfWhenDestroyed) {
  {
    FaultFiles local;
    SetFileServices(&local);
    EXPECT_EQ(&Files(), &local);
  }
  EXPECT_EQ(&Files(), &PosixFileServices());
}

}  // namespace
}  // namespace tamblin::platform
