// fbtool's output is checked: a write that fails (a full device, a file size limit reached
// half-way) ends every command with exit status 1 and a message, never with success.
#include <fstream>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

class OutputTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(RunFbtool({"create", "B", "--record-length", "40", "--index", "10"}).Status, 0);
    std::string script = "OpenFileblock B\n";
    for (int i = 1; i <= 400; ++i)
      script += "AddRecord 41424344\nAddKey 1 " + std::to_string(i) + " " + Hex(i) + "\n";
    script += "CloseFileblock\n";
    std::ofstream("fill.fbs") << script;
    ASSERT_EQ(RunFbtool({"exec", "fill.fbs"}).Status, 0);
    std::ofstream("read.fbs") << "OpenFileblock B readonly\nUsedKeys 1\nCloseFileblock\n";
  }
  static std::string Hex(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", i);
    return text;
  }
};

TEST_F(OutputTest, AFullDeviceFailsEveryCommand) {
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"--version"}, {"dump", "--help"}, {"info", "B"}, {"check", "B"},
      {"dump", "B"}, {"dump", "B", "--records"}, {"exec", "read.fbs"},
  };
  for (const auto& args : commands) {
    ToolResult r = RunFbtoolShell("", args, "> /dev/full");
    EXPECT_EQ(r.Status, 1) << args[0] << (args.size() > 1 ? " " + args[1] : "");
    EXPECT_NE(r.Err.find("fbtool: standard output: No space left on device"), std::string::npos)
        << args[0] << ": " << r.Err;
  }
}

// A file size limit that stops the listing half-way: the exit says so, and the listing stops
// at the failed write rather than going on past a gap.
TEST_F(OutputTest, AListingCutShortIsAFailure) {
  ToolResult whole = RunFbtool({"dump", "B", "--records"});
  ASSERT_EQ(whole.Status, 0);
  ASSERT_GT(whole.Out.size(), 40000u);
  ToolResult cut = RunFbtoolShell("ulimit -f 16; trap '' XFSZ; ", {"dump", "B", "--records"}, "> dump.out");
  EXPECT_EQ(cut.Status, 1);
  EXPECT_NE(cut.Err.find("fbtool: standard output: File too large"), std::string::npos) << cut.Err;
  std::ifstream out("dump.out", std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(out)), {});
  EXPECT_LT(written.size(), whole.Out.size());
  EXPECT_EQ(whole.Out.compare(0, written.size(), written), 0) << "what was written is the listing's start";
}

}  // namespace
}  // namespace tamblin::test
