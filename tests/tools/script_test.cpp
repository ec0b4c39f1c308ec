// Scripts run by "fbtool exec" against their expected output, line for line.
#include <algorithm>
#include <fstream>

#include "support/test_support.h"
#include "tools/fbtool_runner.h"

namespace tamblin::test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScriptTest : public EngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScriptTest, PrintsTheExpectedResults) {
  std::string base = std::string(FBTOOL_TEST_DATA) + "/" + GetParam();
  ToolResult r = RunFbtool({"exec", base + ".fbs"});
  // Compared line by line so that a failure names the first line that differs.
  std::vector<std::string> expected = ToolResult{0, Slurp(base + ".out"), ""}.Lines();
  // A script with a failing line exits 1 and says so in one line on stderr.
  bool failing = std::any_of(expected.begin(), expected.end(),
                             [](const std::string& l) { return l.rfind("error ", 0) == 0; });
  EXPECT_EQ(r.Status, failing ? 1 : 0) << r.Err;
  if (failing) EXPECT_EQ(r.Err.rfind("fbtool: " + base + ".fbs: ", 0), 0u) << r.Err;
  else EXPECT_EQ(r.Err, "");
  std::vector<std::string> actual = r.Lines();
  for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    ASSERT_EQ(i < actual.size() ? actual[i] : "<missing>", i < expected.size() ? expected[i] : "<extra>")
        << GetParam() << ".out, result " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest,
                         ::testing::Values("records", "keys", "estimates", "syntax", "rebuild", "browse", "thumb"),
                         [](const auto& info) { return std::string(info.param); });

// The script's input from stdin, a Fileblock left open at the end, and a script that
// cannot be read.
TEST_F(EngineTest, ExecReadsStdinAndLeavesAnOpenFileblockToTheExitHook) {
  std::string script =
      "MakeFileblock LEFT 22 4\nOpenFileblock LEFT\nAddRecord 41\nAddKey 1 1 41\n";
  ToolResult r = RunFbtool({"exec", "-"}, &script);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "ok\nok\nok 1\nok\n");
  // Closed cleanly at exit: the mark is clear and the key reached the index file.
  EXPECT_EQ(ReadBytes("LEFT.DAT").at(20), 0);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "LEFT", true, true, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(UsedKeys(fb, 1), 1);
  CloseFileblock(fb);

  ToolResult missing = RunFbtool({"exec", "no-such-script.fbs"});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Out, "");
  EXPECT_NE(missing.Err.find("fbtool: cannot read no-such-script.fbs"), std::string::npos) << missing.Err;
}

// The page-buffer budget reaches InitEngine: too small a buffer is the engine's 10000.
TEST_F(EngineTest, ExecPageBufferBudget) {
  std::string script = "UsedRecords\n";
  ToolResult small = RunFbtool({"exec", "--page-buffer", "1000", "-"}, &script);
  EXPECT_EQ(small.Status, 1);
  EXPECT_EQ(small.Err, "fbtool: 10000 Page buffer is smaller than MaxHeight\n");
  ToolResult fine = RunFbtool({"exec", "--page-buffer=100000", "-"}, &script);
  EXPECT_EQ(fine.Status, 1) << fine.Err;  // the engine ran the line and refused it
  EXPECT_EQ(fine.Out, "error 10445 Invalid Fileblock\n");
}

}  // namespace
}  // namespace tamblin::test
