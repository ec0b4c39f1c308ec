// The POSIX file services: the system error numbers the engine's mapping relies on, and the
// old system's file rules kept on this platform.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/file_services.h"
#include "support/test_support.h"

namespace tamblin::platform {
namespace {

namespace fs = std::filesystem;

// Runs the POSIX file services against real files in a temporary directory and checks both the
// returned codes and what is left on disk. SetUp builds the same small tree for each test: "file"
// holding abcd, "other" holding x, and an empty directory "sub". Results come back as error
// numbers while handles, counts and positions come back through reference arguments, so a test
// checks the code before it relies on the output. Tests close the handles they open, and TearDown
// then removes the tree.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() /
           ("tamblin-posix-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run with the same process id may have left files behind, which would upset the
    // cases that expect a name to be missing.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    test::WriteBytes(P("file"), {'a', 'b', 'c', 'd'});
    test::WriteBytes(P("other"), {'x'});
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  FileServices& sys_ = PosixFileServices();
};

TEST_F(PosixFilesTest, FailuresReportTheOldSystemsErrorNumbers) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  // The cases share these outputs through reference captures. Every call is expected to fail, so
  // no handle is left to close.
  OsHandle h = -1;
  std::uint16_t attributes = 0;
  char buffer[4];
  std::uint32_t n = 0;
  // Each path string is a temporary that lives until its call returns, so the pointer from c_str()
  // stays valid long enough. The paths are built when a case is called, not when the table is
  // filled.
  const Case cases[] = {
      {"open missing file", [&] { return sys_.Open(P("none").c_str(), true, h); }, FileNotFound},
      {"open in missing directory", [&] { return sys_.Open(P("nodir/f").c_str(), true, h); }, PathNotFound},
      {"open through a file", [&] { return sys_.Open(P("file/f").c_str(), true, h); }, PathNotFound},
      {"open a directory", [&] { return sys_.Open(P("sub").c_str(), false, h); }, AccessDenied},
      {"create in missing directory", [&] { return sys_.Create(P("nodir/f").c_str(), h); }, PathNotFound},
      {"delete missing file", [&] { return sys_.Delete(P("none").c_str()); }, FileNotFound},
      {"delete in missing directory", [&] { return sys_.Delete(P("nodir/f").c_str()); }, PathNotFound},
      {"rename missing file", [&] { return sys_.Rename(P("none").c_str(), P("new").c_str()); }, FileNotFound},
      {"rename onto an existing file", [&] { return sys_.Rename(P("file").c_str(), P("other").c_str()); }, AccessDenied},
      {"rename into missing directory", [&] { return sys_.Rename(P("file").c_str(), P("nodir/f").c_str()); }, PathNotFound},
      {"attributes of missing file", [&] { return sys_.Attributes(P("none").c_str(), attributes); }, FileNotFound},
      {"close a bad handle", [&] { return sys_.Close(-1); }, InvalidHandle},
      {"read a bad handle", [&] { return sys_.Read(-1, buffer, 4, n); }, InvalidHandle},
      {"write a bad handle", [&] { return sys_.Write(-1, "a", 1, n); }, InvalidHandle},
      {"commit a bad handle", [&] { return sys_.Commit(-1); }, InvalidHandle},
      {"duplicate a bad handle", [&] { return sys_.Duplicate(-1, h); }, InvalidHandle},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.error) << c.what;
  // The refused renames must have changed nothing: the source is still there and the target keeps
  // its own byte. A plain POSIX rename would have replaced the target without an error.
  EXPECT_TRUE(fs::exists(P("file")));
  EXPECT_EQ(test::ReadBytes(P("other")), std::vector<std::uint8_t>{'x'});
}

TEST_F(PosixFilesTest, AttributesTellFilesFromDirectories) {
  std::uint16_t attributes = 0;
  ASSERT_EQ(sys_.Attributes(P("file").c_str(), attributes), NoError);
  // The mask leaves the other attribute bits open; bit 0x10 alone tells the two apart, clear for
  // the file and set for the directory.
  EXPECT_EQ(attributes & 0x10, 0);
  ASSERT_EQ(sys_.Attributes(P("sub").c_str(), attributes), NoError);
  EXPECT_EQ(attributes & 0x10, 0x10);
}

TEST_F(PosixFilesTest, AWriteOfNothingCutsTheFileAtThePosition) {
  OsHandle h = -1;
  ASSERT_EQ(sys_.Open(P("file").c_str(), false, h), NoError);
  std::int64_t at = 0;
  // Starts at 99 so that the zero checked below must have been stored by Write.
  std::uint32_t n = 99;
  // With the position at 1, the empty write cuts abcd down to a. The null buffer is allowed
  // because no byte is read from it.
  ASSERT_EQ(sys_.Seek(h, 1, SeekFrom::Begin, at), NoError);
  ASSERT_EQ(sys_.Write(h, nullptr, 0, n), NoError);
  EXPECT_EQ(n, 0u);
  // Seeking to the end reports the new length through the handle, before the file is closed and
  // read back.
  ASSERT_EQ(sys_.Seek(h, 0, SeekFrom::End, at), NoError);
  EXPECT_EQ(at, 1);
  // Reading at the end gets nothing and is no error.
  char buffer[4];
  ASSERT_EQ(sys_.Read(h, buffer, 4, n), NoError);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(sys_.Close(h), NoError);
  EXPECT_EQ(test::ReadBytes(P("file")), std::vector<std::uint8_t>{'a'});
}

TEST_F(PosixFilesTest, ADuplicateSharesThePositionAndClosesAlone) {
  OsHandle h = -1, d = -1;
  ASSERT_EQ(sys_.Open(P("file").c_str(), true, h), NoError);
  std::int64_t at = 0;
  // Position 2 of abcd is the letter c. Reading it through h after d is closed shows that the
  // close neither ended h nor moved its position.
  sys_.Seek(h, 2, SeekFrom::Begin, at);
  ASSERT_EQ(sys_.Duplicate(h, d), NoError);
  EXPECT_NE(d, h);
  EXPECT_EQ(sys_.Close(d), NoError);
  char c = 0;
  std::uint32_t n = 0;
  ASSERT_EQ(sys_.Read(h, &c, 1, n), NoError);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(sys_.Close(h), NoError);
}

// Committing several files at once answers for each of them what its own commit would, also
// beyond the files that get a thread of their own.
TEST_F(PosixFilesTest, CommitsTogetherAnswerForEachFile) {
  OsHandle a = -1, b = -1;
  ASSERT_EQ(sys_.Open(P("file").c_str(), false, a), NoError);
  ASSERT_EQ(sys_.Open(P("other").c_str(), false, b), NoError);
  std::vector<OsHandle> handles;
  std::vector<int> expected;
  for (int i = 0; i < 12; ++i) {
    // Entries 1, 4, 7 and 10 are bad handles. The other eight name a and b four times each, so the
    // same file also appears more than once in a single call.
    const bool good = i % 3 != 1;
    handles.push_back(good ? (i % 2 ? b : a) : -1);
    expected.push_back(good ? NoError : InvalidHandle);
  }
  // Filled with -7 so that a slot the call leaves unanswered shows up in the comparison. Answers
  // are matched to handles by position.
  std::vector<int> results(handles.size(), -7);
  sys_.CommitTogether(handles, results);
  EXPECT_EQ(results, expected);
  // The bad handle comes first here, and the good one after it must still get its own answer.
  const OsHandle two[] = {-1, a};
  int answers[2] = {-7, -7};
  sys_.CommitTogether(two, answers);
  EXPECT_EQ(answers[0], InvalidHandle);
  EXPECT_EQ(answers[1], NoError);
  EXPECT_EQ(sys_.Close(a), NoError);
  EXPECT_EQ(sys_.Close(b), NoError);
}

// Locks belong to each open of a file: two opens conflict even within one program, shared
// locks go together, a duplicate keeps the lock when it is closed, the last close frees it.
TEST_F(PosixFilesTest, LocksOfOneFile) {
  OsHandle a = -1, b = -1, dup = -1;
  ASSERT_EQ(sys_.Open(P("file").c_str(), false, a), NoError);
  ASSERT_EQ(sys_.Open(P("file").c_str(), true, b), NoError);
  // True asks for an exclusive lock: while a holds it, b gets neither a shared lock nor an
  // exclusive one.
  EXPECT_EQ(sys_.Lock(a, true), NoError);
  EXPECT_EQ(sys_.Lock(b, false), SharingViolation);
  ASSERT_EQ(sys_.Duplicate(a, dup), NoError);
  // Classic fcntl record locks would be dropped here, since closing any descriptor of the file
  // releases them for the whole process. The refusal on the next line shows that a still holds its
  // lock.
  EXPECT_EQ(sys_.Close(dup), NoError);
  EXPECT_EQ(sys_.Lock(b, true), SharingViolation);
  // With the duplicate already gone, this is the last close of that open, so b can now take its
  // lock.
  EXPECT_EQ(sys_.Close(a), NoError);
  EXPECT_EQ(sys_.Lock(b, false), NoError);
  // A new open of the same file; its shared lock is granted beside the one b holds.
  ASSERT_EQ(sys_.Open(P("file").c_str(), true, a), NoError);
  EXPECT_EQ(sys_.Lock(a, false), NoError);
  EXPECT_EQ(sys_.Close(a), NoError);
  EXPECT_EQ(sys_.Close(b), NoError);
  EXPECT_EQ(SystemErrorText(SharingViolation), "In use by another program");
  // Codes from ErrnoBase upward carry a plain errno value, and the text is the one for that errno.
  EXPECT_EQ(SystemErrorText(ErrnoBase + ENOSPC), "No space left on device");
}

}  // namespace
}  // namespace tamblin::platform
