// Locating a Fileblock named with directories: the engine reaches its files while the working
// directory stays where it was (other threads rely on it), and every file is shown as the
// user would write it, also for a path too long for the engine's 64 characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "tamblin.h"
#include "tools/fileblock_location.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;

TEST_F(EngineTest, ANameWithDirectoriesIsReachedWithoutChangingTheWorkingDirectory) {
  const std::string deep = "a-rather-long-directory-name/and-another-one-below-it/and-a-third";
  struct Case {
    std::string given, data, index;  // as given; the data and index file as shown
  };
  const Case cases[] = {
      {"sub/CUST", "sub/CUST.DAT", "sub/CUST.IX"},
      {"sub/CUST;ALT", "sub/CUST.DAT", "sub/ALT.IX"},       // the index beside the data file
      {"sub/CUST;ix/ALT", "sub/CUST.DAT", "sub/../ix/ALT.IX"},  // written from here
      {deep + "/CUST", deep + "/CUST.DAT", deep + "/CUST.IX"},  // through the alias
      {deep + "/CUST;ix/ALT", deep + "/CUST.DAT", deep + "/../../../ix/ALT.IX"},
  };
  for (const std::string& d : {std::string("sub"), deep, std::string("ix")}) {
    fs::create_directories(d);
    fs::current_path(d);
    MakeKeyedFileblock("CUST", 3);
    fs::copy_file("CUST.IX", "ALT.IX");
    fs::current_path(dir_);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    tool::FileblockLocation where;
    ASSERT_TRUE(tool::LocateFileblock(c.given, where)) << where.Error.Text();
    EXPECT_EQ(fs::current_path(), dir_);
    EXPECT_EQ(where.Shown(where.Files.Data), c.data);
    EXPECT_EQ(where.Shown(where.Files.Index), c.index);
    EXPECT_EQ(where.Local(where.Files.Data), "CUST.DAT");
    Fileblock fb = nullptr;
    OpenFileblock(fb, where.EngineName, true, true, false, false);
    ASSERT_TRUE(EngineOk) << EngineError << " " << where.EngineName;
    EXPECT_EQ(UsedKeys(fb, 1), 3);
    CloseFileblock(fb);
  }
  tool::FileblockLocation missing;
  EXPECT_FALSE(tool::LocateFileblock("nowhere/CUST", missing));
  EXPECT_EQ(missing.Error.Code, InvalidPathName);
}

}  // namespace
}  // namespace tamblin::test
