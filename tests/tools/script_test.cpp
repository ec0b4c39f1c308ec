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
  // A script with a failing line (an error or a browser status) exits 1 and says so in one
  // line on stderr.
  bool failing = std::any_of(expected.begin(), expected.end(), [](const std::string& l) {
    return l.rfind("error ", 0) == 0 || l.rfind("status ", 0) == 0;
  });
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
                         ::testing::Values("records", "keys", "estimates", "syntax", "rebuild", "browse", "thumb",
                                           "batch"),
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

// A failing line makes the exit status 1 with the per-line output unchanged; --strict stops
// at it.
TEST_F(EngineTest, ExecFailingLinesAndStrict) {
  std::string script =
      "MakeFileblock S 22 4\nOpenFileblock S\nAddKey 1 7 41 x\nAddRecord 41\nGetRecord 9\nUsedRecords\n";
  ToolResult all = RunFbtool({"exec", "-"}, &script);
  EXPECT_EQ(all.Status, 1);
  EXPECT_EQ(all.Out,
            "ok\nok\nerror syntax usage: AddKey K REF HEXKEY\nok 1\nerror 10135 Record number out of range\nok 1\n");
  EXPECT_EQ(all.Err, "fbtool: stdin: 2 lines failed, the first at line 3\n");

  ToolResult strict = RunFbtool({"exec", "--strict", "-"}, &script);
  EXPECT_EQ(strict.Status, 1);
  EXPECT_EQ(strict.Out, "ok\nok\nerror syntax usage: AddKey K REF HEXKEY\n");
  EXPECT_EQ(strict.Err, "fbtool: stdin: line 3 failed; stopped there\n");
}

// Keys and record bytes may be written as quoted text beside hexadecimal; the output stays
// hexadecimal.
TEST_F(EngineTest, ExecTakesQuotedText) {
  std::string script =
      "MakeFileblock Q 30 10\n"
      "OpenFileblock Q\n"
      "AddRecord \"Smith # Jr\"      # blanks and # inside quotes are text\n"
      "AddKey 1 1 \"Smith\"\n"
      "SearchKey 1 536d697468\n"
      "AddRecord \"q\\\"b\\\\\\x00z\"\n"
      "AddKey 1 2 \"\"\n"
      "SearchKey 1 -\n"
      "AddKey 1 2 \"open\n"
      "AddKey 1 2 \"a\\qb\"\n";
  ToolResult r = RunFbtool({"exec", "-"}, &script);
  std::vector<std::string> expected = {
      "ok", "ok", "ok 1", "ok", "ok 1 536d697468", "ok 2", "ok", "ok 2 -",
      "error syntax bad quoted text \"open", "error syntax bad quoted text \"a\\qb\""};
  EXPECT_EQ(r.Lines(), expected);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "Q", true, true, false, false);
  ASSERT_TRUE(EngineOk);
  std::vector<std::uint8_t> record(30);
  GetRecord(fb, 1, record.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 4, 10), "Smith # Jr");
  GetRecord(fb, 2, record.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 4, 6), std::string("q\"b\\\0z", 6));
  CloseFileblock(fb);
}

}  // namespace
}  // namespace tamblin::test
