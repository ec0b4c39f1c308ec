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

struct ViewerRun {
  int status = -1;
  std::string output;
};

ViewerRun RunViewer(const std::string& args) {
  std::string command = "QT_QPA_PLATFORM=offscreen " FBVIEW_PATH " " + args + " 2>&1";
  ViewerRun run;
  FILE* pipe = popen(command.c_str(), "r");
  std::array<char, 512> buffer{};
  while (pipe && fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  int status = pipe ? pclose(pipe) : -1;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class FbviewTest : public EngineTest {};

TEST_F(FbviewTest, RefusesWhatItCannotShowInOneLine) {
  Fileblock fb = MakeAndOpen("GOOD", 24, {6}, {false});
  CloseFileblock(fb);
  WriteBytes("JUNK.DAT", std::vector<std::uint8_t>(5000, 0x5A));
  WriteBytes("JUNK.IX", std::vector<std::uint8_t>(3000, 0xA5));
  auto before = ReadBytes("GOOD.DAT");
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"NOPE", "fbview: NOPE: 9903 File not found\n"},
      {"JUNK", "fbview: JUNK: "},
      {"GOOD --index 2", "fbview: GOOD: no index 2 (the Fileblock has 1)\n"},
      {"GOOD --index 0", "fbview: --index wants a number from 1 to 100, not '0'\n"},
  };
  for (const Case& c : cases) {
    ViewerRun run = RunViewer(c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_EQ(run.output.rfind(c.says, 0), 0u) << c.args << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
  EXPECT_EQ(ReadBytes("GOOD.DAT"), before);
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
  EXPECT_GT(FileLength("shot.png"), 1000);
  EXPECT_EQ(ReadBytes("GOOD.DAT"), data);
  EXPECT_EQ(ReadBytes("GOOD.IX"), index);
  EXPECT_EQ(RunViewer("--help").status, 0);
}

}  // namespace
}  // namespace tamblin::test
