// Names the engine refuses and files that are not its own: a name that would make two files
// one or make hidden files, and a dialog, save, index or message file that is a link, a
// directory or a pipe is refused before anything is written through it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/fileblock.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;

std::vector<KeyDescription> OneKey() {
  std::vector<KeyDescription> keys(MaxIndexes);
  keys[0] = {5, false};
  return keys;
}

KeyString KeyOfRecord(void* record, KeyNumber) {
  return KeyString(std::string(static_cast<const char*>(record) + 4, 5));
}

class ForeignFilesTest : public EngineTest {};

TEST_F(ForeignFilesTest, NamesThatWouldMakeOtherFilesAreRefused) {
  const std::string cases[] = {
      std::string("A\0B", 3),  // the data and the index file would both be "A"
      "A\tB", std::string("AB\x7f", 3), ".", "..", "dir/", "sub\\", ".hidden", "A;.", "A;B;dir/",
  };
  fs::create_directory("dir");
  std::vector<KeyDescription> keys = OneKey();
  for (const std::string& name : cases) {
    MakeFileblock(name, 30, 1, keys.data());
    EXPECT_EQ(EngineError, 9900) << name;
    Fileblock fb = nullptr;
    OpenFileblock(fb, name, false, false, true, false);
    EXPECT_EQ(EngineError, 9900) << name;
    EXPECT_EQ(fb, nullptr);
  }
  EXPECT_TRUE(fs::is_empty("dir"));
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(".")) files += entry.path() != "./dir";
  EXPECT_EQ(files, 0u) << "a refused name left a file behind";
  // A dot inside a directory name or a last dot is fine.
  MakeFileblock("dir/A.", 30, 1, keys.data());
  EXPECT_TRUE(EngineOk) << EngineError;
  EXPECT_TRUE(fs::exists("dir/A.DAT"));
}

// A dialog file that is not a regular file is left as it is: the open is refused.
TEST_F(ForeignFilesTest, ADialogFileThatIsNotARegularFileIsNotWritten) {
  std::vector<KeyDescription> keys = OneKey();
  MakeFileblock("F", 30, 1, keys.data());
  WriteBytes("unrelated", {'k', 'e', 'e', 'p', ' ', 'm', 'e'});
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a link to another file", [] { fs::create_symlink("unrelated", "F.DIA"); }},
      {"a dangling link", [] { fs::create_symlink("nowhere", "F.DIA"); }},
      {"a directory", [] { fs::create_directory("F.DIA"); }},
      {"a pipe", [] { ASSERT_EQ(::mkfifo("F.DIA", 0600), 0); }},
  };
  for (const Case& c : cases) {
    c.make();
    for (bool saveMode : {true, false}) {
      Fileblock fb = nullptr;
      OpenFileblock(fb, "F", false, false, saveMode, false);
      EXPECT_EQ(EngineError, 10140) << c.what;
      EXPECT_EQ(DosError, 5) << c.what;
      EXPECT_EQ(fb, nullptr) << c.what;
      EXPECT_EQ(OpenList, nullptr) << c.what;
    }
    EXPECT_TRUE(fs::symlink_status("F.DIA").type() != fs::file_type::regular) << c.what;
    fs::remove("F.DIA");
  }
  EXPECT_EQ(ReadBytes("unrelated"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

// A rebuild renames the data file, replaces the index and message files and erases the save
// file: each of them must be a regular file of its own, or absent.
TEST_F(ForeignFilesTest, ARebuildTouchesOnlyRegularFiles) {
  std::vector<KeyDescription> keys = OneKey();
  WriteBytes("unrelated", {'u'});
  for (const char* file : {"R.DAT", "R.SAV", "R.IX", "R.MSG"}) {
    SCOPED_TRACE(file);
    MakeFileblock("R", 30, 1, keys.data());
    fs::remove(file);
    if (std::string(file) == "R.DAT") fs::create_directory(file);
    else fs::create_symlink("unrelated", file);
    RebuildFileblock("R", 30, 1, keys.data(), KeyOfRecord);
    EXPECT_EQ(EngineError, 10140);
    EXPECT_NE(fs::symlink_status(file).type(), fs::file_type::regular);
    EXPECT_EQ(ReadBytes("unrelated"), std::vector<std::uint8_t>{'u'});
    if (std::string(file) != "R.SAV") {
      EXPECT_FALSE(fs::exists("R.SAV"));
    }
    fs::remove(file);
  }
}

}  // namespace
}  // namespace tamblin::test
