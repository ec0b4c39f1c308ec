// The slips a first-time user makes: a wrong record length for rebuild, making a Fileblock
// over an existing one, a name with a blank, a name with directories. Each now either works
// or is refused with one line on stderr naming the file, a non-zero exit and nothing
// changed on disk.
#include <filesystem>
#include <fstream>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FixtureKeys(int from, int to) {
  std::vector<std::string> keys;
  for (int i = from; i < to; ++i) keys.push_back(FixtureKey(i));
  return keys;
}

// One line on stderr that starts with "fbtool: " and names `file`.
void ExpectOneLineNaming(const ToolResult& r, const std::string& file) {
  EXPECT_NE(r.Status, 0);
  ASSERT_FALSE(r.Err.empty());
  EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
  EXPECT_EQ(r.Err.rfind("fbtool: " + file + ":", 0), 0u) << r.Err;
}

struct Refusal {
  const char* What;
  std::vector<std::string> Args;
  std::string Names;  // the file the error line names
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.What; }

class RefusalTest : public EngineTest, public ::testing::WithParamInterface<Refusal> {};

// CUST holds records K0010..K0029 (ten deleted before them); every refusal leaves it as it
// was, and every record still reads back.
TEST_P(RefusalTest, ChangesNothingAndNamesTheFile) {
  MakeKeyedFileblock("CUST", 30, 10);
  MakeKeyedFileblock("myfile", 3);
  DirectoryImage before = ImageOf(dir_);
  ToolResult r = RunFbtool(GetParam().Args);
  ExpectOneLineNaming(r, GetParam().Names);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(ImageOf(dir_), before);
  EXPECT_EQ(StoredKeys("CUST"), FixtureKeys(10, 30));
}

const Refusal Refusals[] = {
    // Once "rebuilt CUST.DAT: 0 records" with every record gone, or keys shifted.
    {"LongerRecordLength", {"rebuild", "CUST", "--record-length", "41", "--index", "5=4:5"}, "CUST.DAT"},
    {"ShorterRecordLength", {"rebuild", "CUST", "--record-length", "39", "--index", "5=4:5"}, "CUST.DAT"},
    // Once the blank was dropped and "my file" rebuilt, made or read myfile.
    {"RebuildBlankName", {"rebuild", "my file", "--index", "5=4:5"}, "my file"},
    {"CreateBlankName", {"create", "my file", "--record-length", "40"}, "my file"},
    {"InfoBlankName", {"info", "my file"}, "my file"},
    {"CheckBlankName", {"check", "myfile;my file"}, "myfile;my file"},
    {"DumpBlankName", {"dump", "my file"}, "my file"},
    // create never replaces files unless told to.
    {"CreateOverData", {"create", "CUST", "--record-length", "40", "--index", "5"}, "CUST.DAT"},
    {"CreateOverIndexOnly", {"create", "OTHER;CUST", "--record-length", "40", "--index", "5"}, "CUST.IX"},
    {"NoSuchDirectory", {"info", "nowhere/CUST"}, "nowhere/CUST"},
    {"NameTooLong", {"create", std::string(61, 'n'), "--record-length", "40"}, std::string(61, 'n')},
};

INSTANTIATE_TEST_SUITE_P(Slips, RefusalTest, ::testing::ValuesIn(Refusals),
                         [](const auto& info) { return std::string(info.param.What); });

// A data file that is not a header and whole records is refused before the rebuild sets it
// aside: the engine would drop the partial record at the end without a word.
TEST_F(EngineTest, RebuildRefusesADataFileOfPartialRecords) {
  MakeKeyedFileblock("CUST", 20);
  auto dat = ReadBytes("CUST.DAT");
  dat.resize(dat.size() - 3);  // the last slot the header counts is partial
  WriteBytes("CUST.DAT", dat);
  DirectoryImage before = ImageOf(dir_);
  ToolResult r = RunFbtool({"rebuild", "CUST", "--index", "5=4:5"});
  ExpectOneLineNaming(r, "CUST.DAT");
  EXPECT_NE(r.Err.find("837 bytes are not a header and whole records of 40 bytes"), std::string::npos) << r.Err;
  EXPECT_EQ(ImageOf(dir_), before);
}

// Without --record-length the data header's length is used; a new length is asked for
// with --new-record-length and keeps every record, padded with zeros.
TEST_F(EngineTest, RebuildTakesTheHeadersRecordLengthAndReorganisesOnRequest) {
  MakeKeyedFileblock("CUST", 30, 10);
  auto old = ReadBytes("CUST.DAT");
  ToolResult same = RunFbtool({"rebuild", "CUST", "--index", "5=4:5"});
  ASSERT_EQ(same.Status, 0) << same.Err;
  EXPECT_EQ(same.Out, "rebuilt CUST.DAT: 20 records, 1 index\n");
  EXPECT_EQ(StoredKeys("CUST"), FixtureKeys(10, 30));

  ToolResult longer = RunFbtool({"rebuild", "CUST", "--new-record-length", "41", "--index", "5=4:5"});
  ASSERT_EQ(longer.Status, 0) << longer.Err;
  EXPECT_EQ(longer.Out, "rebuilt CUST.DAT: 20 records of 41 bytes (were 40), 1 index\n");
  auto dat = ReadBytes("CUST.DAT");
  ASSERT_EQ(dat.size(), 21u * 41);
  for (int r = 1; r <= 20; ++r) {
    std::vector<std::uint8_t> expected(old.begin() + (r + 10) * 40, old.begin() + (r + 11) * 40);
    expected.push_back(0);
    EXPECT_EQ(std::vector<std::uint8_t>(dat.begin() + r * 41, dat.begin() + (r + 1) * 41), expected) << r;
  }
  EXPECT_EQ(StoredKeys("CUST", 41), FixtureKeys(10, 30));
  EXPECT_EQ(RunFbtool({"check", "CUST"}).Out, "ok\n");
  // The header's length is the one to give now; the old one is refused.
  ExpectOneLineNaming(RunFbtool({"rebuild", "CUST", "--record-length", "40", "--index", "5=4:5"}), "CUST.DAT");
  EXPECT_EQ(RunFbtool({"rebuild", "CUST", "--record-length", "41", "--index", "5=4:5"}).Status, 0);
}

// A rebuild interrupted after setting the data file aside leaves only the save file; the
// record length and the size check then come from it, and the rebuild goes on from it.
TEST_F(EngineTest, RebuildGoesOnFromTheSaveFileOfAnInterruptedOne) {
  MakeKeyedFileblock("CUST", 25, 5);
  fs::rename("CUST.DAT", "CUST.SAV");
  fs::remove("CUST.IX");
  ToolResult r = RunFbtool({"rebuild", "CUST", "--index", "5=4:5"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "rebuilt CUST.DAT: 20 records, 1 index\n");
  EXPECT_FALSE(fs::exists("CUST.SAV"));
  EXPECT_EQ(StoredKeys("CUST"), FixtureKeys(5, 25));

  fs::rename("CUST.DAT", "CUST.SAV");
  ToolResult wrong = RunFbtool({"rebuild", "CUST", "--record-length", "41", "--index", "5=4:5"});
  ExpectOneLineNaming(wrong, "CUST.SAV");
  EXPECT_TRUE(fs::exists("CUST.SAV"));
}

TEST_F(EngineTest, CreateMakesANewFileblockAndReplacesOnlyWithForce) {
  ToolResult made = RunFbtool({"create", "PEOPLE", "--record-length", "40", "--index", "10", "--index", "5d"});
  ASSERT_EQ(made.Status, 0) << made.Err;
  EXPECT_EQ(made.Out, "created PEOPLE.DAT: records of 40 bytes, 2 indexes in PEOPLE.IX\n");
  EXPECT_EQ(RunFbtool({"check", "PEOPLE"}).Out, "ok\n");
  ToolResult info = RunFbtool({"info", "PEOPLE"});
  EXPECT_NE(info.Out.find("  index 2: key length 5, duplicates yes, keys 0"), std::string::npos) << info.Out;

  MakeKeyedFileblock("CUST", 5);
  WriteBytes("CUST.DIA", {0});
  ToolResult forced = RunFbtool({"create", "CUST", "--record-length", "22", "--force"});
  ASSERT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_EQ(forced.Out, "created CUST.DAT: records of 22 bytes\n");
  EXPECT_EQ(FileLength("CUST.DAT"), 22 + 21 - 21);  // the header slot only
  EXPECT_FALSE(fs::exists("CUST.IX"));
  EXPECT_FALSE(fs::exists("CUST.DIA"));
}

// The tool resolves names as the engine does: data;index;save names B.IX, not "B;C.IX".
TEST_F(EngineTest, ToolAndEngineResolveNamesAlike) {
  MakeKeyedFileblock("A;B", 4);
  ToolResult r = RunFbtool({"info", "A;B;C"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("index file B.IX: "), std::string::npos) << r.Out;
  ToolResult trimmed = RunFbtool({"dump", "  A ; B  "});
  ASSERT_EQ(trimmed.Status, 0) << trimmed.Err;
  EXPECT_EQ(trimmed.Lines().size(), 5u);
}

// A Fileblock far down a directory tree, beyond the engine's 64 characters: the tool works
// from the data file's directory. exec hands names to the engine as written, which refuses
// the long one with the same 9900.
TEST_F(EngineTest, FileblocksInAnyDirectory) {
  std::string deep = "a-rather-long-directory-name/and-another-one-below-it/and-a-third";
  fs::create_directories(deep);
  std::string name = deep + "/CUST";
  ASSERT_GT(name.size() + 4, 64u);
  ToolResult made = RunFbtool({"create", name, "--record-length", "40", "--index", "5"});
  ASSERT_EQ(made.Status, 0) << made.Err;
  EXPECT_EQ(made.Out, "created " + name + ".DAT: records of 40 bytes, 1 index in " + name + ".IX\n");
  fs::current_path(deep);
  MakeKeyedFileblock("CUST", 12);
  fs::current_path(dir_);

  EXPECT_EQ(RunFbtool({"check", name}).Out, "ok\n");
  EXPECT_EQ(RunFbtool({"dump", name}).Lines().size(), 13u);
  ToolResult info = RunFbtool({"info", name});
  EXPECT_EQ(info.Lines().at(0), "data file " + name + ".DAT: 520 bytes") << info.Out;
  // The index file in a directory of its own, named relative to the data file's.
  fs::create_directories("ix");
  fs::rename(deep + "/CUST.IX", "ix/CUST.IX");
  EXPECT_EQ(RunFbtool({"check", name + ";ix/CUST"}).Out, "ok\n");
  fs::rename("ix/CUST.IX", deep + "/CUST.IX");
  ToolResult rebuilt = RunFbtool({"rebuild", name, "--index", "5=4:5"});
  ASSERT_EQ(rebuilt.Status, 0) << rebuilt.Err;
  EXPECT_EQ(rebuilt.Out, "rebuilt " + name + ".DAT: 12 records, 1 index\n");
  fs::current_path(deep);
  EXPECT_EQ(StoredKeys("CUST"), FixtureKeys(0, 12));
  fs::current_path(dir_);

  std::string script = "OpenFileblock " + name + " readonly\n";
  ToolResult exec = RunFbtool({"exec", "-"}, &script);
  EXPECT_EQ(exec.Status, 1);
  EXPECT_EQ(exec.Out, "error 9900 Invalid path name\n");
  std::string tooLong = deep + "/" + std::string(61, 'n');
  ToolResult info2 = RunFbtool({"info", tooLong});
  EXPECT_EQ(info2.Err, "fbtool: " + tooLong + ": 9900 Invalid path name\n");
}

TEST_F(EngineTest, VersionAndHelpStateTheRules) {
  ToolResult v = RunFbtool({"--version"});
  EXPECT_EQ(v.Status, 0);
  EXPECT_EQ(v.Out.rfind("fbtool 1.", 0), 0u) << v.Out;
  ToolResult help = RunFbtool({"--help"});
  EXPECT_NE(help.Out.find("64 characters"), std::string::npos);
  EXPECT_NE(help.Out.find("blank"), std::string::npos);
  EXPECT_NE(RunFbtool({"exec", "--help"}).Out.find("REPLACES the files of an existing Fileblock"),
            std::string::npos);
}

}  // namespace
}  // namespace tamblin::test
