// fbview from the command line: wrong files and wrong indexes give one clear line and a
// non-zero exit, and nothing is written; a good one shows and can be pictured headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tamblin::test {
namespace {

// Runs the viewer as a child process and judges it by its exit status, its output and the files it
// leaves behind. A test builds a Fileblock with the engine, closes it, keeps a copy of its bytes,
// then calls RunViewer and compares. The child finds the files by relative name, so it depends on
// sharing the test's working directory. Closing comes before the run because a Fileblock still
// held open is refused, which the first test provokes on purpose at its end.
struct ViewerRun {
  int status = -1;
  std::string output;
};

// The arguments go into a shell command unquoted, so "GOOD --index 2" arrives as three words.
// Standard error is merged into the output, so a stray warning there also breaks the one-line
// checks.
ViewerRun RunViewer(const std::string& args) {
  std::string command = "QT_QPA_PLATFORM=offscreen " FBVIEW_PATH " " + args + " 2>&1";
  ViewerRun run;
  FILE* pipe = popen(command.c_str(), "r");
  std::array<char, 512> buffer{};
  while (pipe && fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  int status = pipe ? pclose(pipe) : -1;
  // Anything but a normal exit gives -1, as does a pipe that could not be opened, so neither can
  // pass for status 0.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class FbviewTest : public EngineTest {};

TEST_F(FbviewTest, RefusesWhatItCannotShowInOneLineNamingTheFileAndTheCause) {
  Fileblock fb = MakeAndOpen("GOOD", 24, {6}, {false});
  std::vector<std::uint8_t> rec = Record(24, "first");
  // The CUT case copies the first 2000 bytes of this index, so there must be enough keys to make
  // it longer than that. The keys run from k1000 to k1199, five characters within the key length
  // of 6.
  for (int i = 0; i < 200; ++i) {
    RecordRef ref = 0;
    AddRecord(fb, ref, rec.data());
    AddKey(fb, 1, ref, KeyString("k" + std::to_string(1000 + i)));
  }
  CloseFileblock(fb);
  auto good = ReadBytes("GOOD.DAT");
  auto goodIndex = ReadBytes("GOOD.IX");
  // Four bytes of 0x5A read as one number are 0x5A5A5A5A, the 1515870810 expected below, in either
  // byte order.
  WriteBytes("JUNK.DAT", std::vector<std::uint8_t>(5000, 0x5A));
  WriteBytes("JUNK.IX", std::vector<std::uint8_t>(3000, 0xA5));
  // The first bytes of a PNG picture and of an SQLite database, under a Fileblock's name.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                   0, 0, 3, 0x20, 0, 0, 2, 0x58, 8, 6, 0, 0, 0};
  png.resize(4000, 0x33);
  WriteBytes("PICTURE.DAT", png);
  const char sqlite[] = "SQLite format 3\0\x10\x00\x01\x01";  // header string, page size 4096, versions
  std::vector<std::uint8_t> db(8192, 0);
  // The literal contains zero bytes, so its length comes from sizeof; minus the closing zero that
  // leaves 20 bytes.
  std::copy(sqlite, sqlite + sizeof sqlite - 1, db.begin());
  WriteBytes("DB.DAT", db);
  WriteBytes("NOINDEX.DAT", good);
  WriteBytes("CUT.DAT", good);
  WriteBytes("CUT.IX", std::vector<std::uint8_t>(goodIndex.begin(), goodIndex.begin() + 2000));
  // Sound data beside a junk index, so the complaint has to come from the index check.
  WriteBytes("BADINDEX.DAT", good);
  WriteBytes("BADINDEX.IX", std::vector<std::uint8_t>(3000, 0xA5));
  std::filesystem::create_directory("FOLDER.DAT");
  struct Case {
    const char* args;
    const char* says;
    bool fileblock;  // only a Fileblock may be offered a rebuild
  } cases[] = {
      {"NOPE", "fbview: NOPE.DAT: 9903 File not found\n", false},
      {"NODIR/GOOD", "fbview: NODIR/GOOD: 9900 Invalid path name\n", false},
      {"FOLDER", "fbview: data file FOLDER.DAT: cannot be read (it is no file)\n", false},
      {"JUNK", "fbview: data file JUNK.DAT: not a Fileblock data file: its header gives a record length of 1515870810, ", false},
      {"PICTURE", "fbview: data file PICTURE.DAT: not a Fileblock data file: ", false},
      {"DB", "fbview: data file DB.DAT: not a Fileblock data file: ", false},
      {"BADINDEX", "fbview: index file BADINDEX.IX: not a Fileblock index file: index 1 has a page length of ", false},
      {"NOINDEX", "fbview: index file NOINDEX.IX: missing (fbtool rebuild NOINDEX makes it again from the data file)\n", true},
      {"CUT", "fbview: index file CUT.IX: 2000 bytes, but its headers count ", true},
      {"GOOD --index 2", "fbview: GOOD: no index 2 (the Fileblock has 1)\n", true},
      {"GOOD --index=2", "fbview: GOOD: no index 2 (the Fileblock has 1)\n", true},
      {"GOOD --index 0", "fbview: --index wants a number from 1 to 100, not '0'\n", true},
      {"GOOD --rows 3", "fbview: unknown option --rows (see fbview --help)\n", true},
  };
  for (const Case& c : cases) {
    ViewerRun run = RunViewer(c.args);
    EXPECT_NE(run.status, 0) << c.args;
    // rfind from position 0 matches only at the start, so an expected text without a newline
    // leaves the rest of the line open.
    EXPECT_EQ(run.output.rfind(c.says, 0), 0u) << c.args << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    // Rows marked true are not required to mention a rebuild; the flag only lifts the ban.
    if (!c.fileblock) {
      EXPECT_EQ(run.output.find("10010"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("rebuild"), std::string::npos) << run.output;
    }
  }
  // A Fileblock another program holds open: this test's own process holds it.
  fb = nullptr;
  OpenFileblock(fb, "GOOD", false, false, false, false);
  // Without a successful open here the next run would meet a free file.
  ASSERT_TRUE(EngineOk);
  ViewerRun held = RunViewer("GOOD");
  EXPECT_EQ(held.output, "fbview: GOOD.DAT: 10140 Access not possible, undefined error (In use by another program)\n");
  EXPECT_EQ(held.status, 1);
  CloseFileblock(fb);
  EXPECT_EQ(ReadBytes("GOOD.DAT"), good);
}

TEST_F(FbviewTest, TellsItsVersion) {
  ViewerRun run = RunViewer("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.rfind("fbview ", 0), 0u) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

TEST_F(FbviewTest, ShowsAFileblockAndLeavesItAsItWas) {
  Fileblock fb = MakeAndOpen("GOOD", 24, {6}, {false});
  std::vector<std::uint8_t> rec = Record(24, "first");
  RecordRef ref = 0;
  AddRecord(fb, ref, rec.data());
  AddKey(fb, 1, ref, KeyString("first"));
  CloseFileblock(fb);
  auto data = ReadBytes("GOOD.DAT");
  auto index = ReadBytes("GOOD.IX");
  ViewerRun run = RunViewer("GOOD --screenshot shot.png");
  EXPECT_EQ(run.status, 0) << run.output;
  // Only the size is checked, which rules out an empty or stub picture but not a wrong one.
  EXPECT_GT(FileLength("shot.png"), 1000);
  EXPECT_EQ(ReadBytes("GOOD.DAT"), data);
  EXPECT_EQ(ReadBytes("GOOD.IX"), index);
  EXPECT_EQ(RunViewer("--help").status, 0);
}

}  // namespace
}  // namespace tamblin::test
