// fbtool's command line: help, bad usage, and what info and dump print.
#include <cctype>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

// Runs the built fbtool as a child process and compares its exit status, stdout and stderr with
// literal text, so a reworded message in the tool has to be changed here too. The tests for info
// and dump first make a Fileblock in the current directory through the engine, then run the tool
// on it. Two parameterized tests take their rows from tables: BadUsage for refused command lines,
// InfoCase for index shapes. Across them status 2 means the command line itself was refused, 1
// that the command failed on its files, and 0 success.
TEST_F(EngineTest, HelpNamesEveryCommandAndEachCommandHasItsOwn) {
  ToolResult r = RunFbtool({"--help"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  for (const char* command : {"create", "info", "check", "dump", "rebuild", "exec"}) {
    // The newline and two blanks before the name and the blank after it tie the match to an entry
    // in the command list; a mention of the word inside a sentence does not count.
    EXPECT_NE(r.Out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
    ToolResult own = RunFbtool({command, "--help"});
    EXPECT_EQ(own.Status, 0) << command;
    // rfind with position 0 tries only the start of the string, so this is a prefix test: the
    // usage line must be the first thing printed.
    EXPECT_EQ(own.Out.rfind("usage: fbtool " + std::string(command), 0), 0u) << own.Out;
  }
}

struct BadUsage {
  std::vector<std::string> Args;
  const char* Reason;  // the start of the first line on stderr
};

// googletest finds this by argument-dependent lookup and prints the command line in a failure
// instead of the struct's raw bytes, so it must stay in the namespace of BadUsage.
void PrintTo(const BadUsage& u, std::ostream* os) {
  *os << "fbtool";
  for (const std::string& a : u.Args) *os << " " << a;
}

class UsageTest : public EngineTest, public ::testing::WithParamInterface<BadUsage> {};

TEST_P(UsageTest, ExitsTwoWithAUsageLine) {
  ToolResult r = RunFbtool(GetParam().Args);
  // The test body makes no Fileblock A or B, so the refusal has to come from the arguments alone;
  // a command that got as far as a missing data file would exit 1.
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "");
  std::string first = r.Err.substr(0, r.Err.find('\n'));
  // Reason need only be a prefix, which lets a row stop before text that can vary, as the last one
  // does ahead of the heap size.
  EXPECT_EQ(first.rfind(std::string("fbtool: ") + GetParam().Reason, 0), 0u) << first;
  // The leading newline requires the usage line to come after the reason, at the start of a line
  // of its own.
  EXPECT_NE(r.Err.find("\nusage: fbtool "), std::string::npos) << r.Err;
}

// Limits are tried just outside their range: record length 21 against 22..65535, key lengths 0 and
// 31 against 1..30. Reach is offset plus length: "5=36:5" ends at 36 + 5 = 41 and "a:38:4:text" at
// 38 + 4 = 42, both past a record of 40. A row's position goes into its test name, so a row put in
// the middle renames the tests after it.
const BadUsage BadUsages[] = {
    {{}, "no command given"},
    {{"frob"}, "unknown command \"frob\""},
    {{"info"}, "info takes one Fileblock NAME"},
    {{"check", "A", "B"}, "check takes one Fileblock NAME"},
    {{"dump", "A", "--index", "x"}, "--index takes a key number, not \"x\""},
    {{"dump", "A", "--verbose"}, "unknown option --verbose"},
    {{"rebuild", "A", "--new-record-length", "21"}, "--new-record-length takes 22..65535, not \"21\""},
    {{"create", "A", "--index", "5"}, "--record-length is required"},
    {{"create", "A", "--record-length", "40", "--index", "0"}, "key length of \"0\" outside 1..30"},
    {{"create", "A", "B", "--record-length", "40"}, "create takes one Fileblock NAME"},
    {{"exec", "--strict=yes", "s"}, "unknown option --strict"},
    {{"rebuild", "A", "--record-length", "21"}, "--record-length takes 22..65535, not \"21\""},
    {{"rebuild", "A", "--record-length", "40", "--index", "31=4:5"},
     "key length of \"31=4:5\" outside 1..30"},
    {{"rebuild", "A", "--record-length", "40", "--index", "5=36:5"},
     "index 1 reaches byte 41 of a record of 40 bytes"},
    {{"rebuild", "A", "--record-length", "40", "--index", "5=4"},
     "index \"5=4\" lacks :LENGTH"},
    {{"exec"}, "exec takes one SCRIPT (or - for stdin)"},
    {{"load", "A"}, "load takes a Fileblock NAME and a FILE (or - for stdin)"},
    {{"load", "A", "f", "--format", "csv", "--record-length", "40"}, "--format csv needs --record-length and --fields"},
    {{"load", "A", "f", "--format=csv", "--record-length=40", "--fields=a:38:4:text"},
     "field \"a:38:4:text\" reaches byte 42 of a record of 40 bytes"},
    {{"load", "A", "f", "--index", "5=4:5"}, "--fields, --record-length and --index go with --format csv; a listing has its own layout"},
    {{"dump", "A", "--format", "xml"}, "--format takes list, csv or json, not \"xml\""},
    {{"dump", "A", "--format", "csv"}, "--format csv needs --fields name:offset:length:type,..."},
    {{"dump", "A", "--format", "json", "--fields", "a:4:3:int"}, "field \"a:4:3:int\": an int is 1, 2, 4 or 8 bytes"},
    {{"dump", "A", "--format", "csv", "--fields", "ref:4:3:text"},
     "field name \"ref\" is taken (\"ref\" is the record's reference)"},
    {{"dump", "A", "--fields", "a:4:3:text"}, "--fields goes with --format csv or json"},
    {{"copy", "A"}, "copy takes a Fileblock NAME and a DEST name"},
    {{"copy", "A", "B", "--wait", "soon"}, "--wait takes 0..86400 seconds, not \"soon\""},
    {{"check", "A", "--index", "1=5"}, "index \"5\" lacks =OFFSET:LENGTH"},
    {{"exec", "--page-buffer", "-5", "s"}, "--page-buffer takes a number of bytes, not \"-5\""},
    {{"exec", "s", "--page-buffer"}, "option --page-buffer needs a value"},
    {{"exec", "--page-buffer", "99999999999", "s"},
     "--page-buffer 99999999999 exceeds the engine's heap of "},
};

INSTANTIATE_TEST_SUITE_P(BadUsages, UsageTest, ::testing::ValuesIn(BadUsages), [](const auto& info) {
  // googletest wants names that are unique and made of letters, digits and underscores. The index
  // keeps them unique even if two rows flatten to the same text; row 4 becomes
  // "Case4dumpA__indexx", and the row without arguments is just "Case0".
  std::string name = "Case" + std::to_string(info.index);
  for (const std::string& a : info.param.Args)
    for (char c : a) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// Height, pages and free pages as the B-tree makes them: 62 keys fill one page, the 63rd
// splits it under a new root, and deleting one of 63 merges the two halves again.
struct InfoCase {
  int Keys, Deleted;
  // The whole line as info prints it, with its two leading blanks.
  const char* IndexLine;
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.Keys << " keys, " << c.Deleted << " deleted"; }

class InfoTest : public EngineTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoTest, ShowsTheHeadersAsStored) {
  MakeKeyedFileblock("INFO", GetParam().Keys, GetParam().Deleted);
  ToolResult r = RunFbtool({"info", "INFO"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  int records = GetParam().Keys - GetParam().Deleted;
  // A deleted record's slot stays in the file as a free slot, so slots follows Keys and does not
  // drop with Deleted.
  std::int64_t slots = GetParam().Keys;
  // The data file is one record length longer than its slots: 63 keys give 64 * 40 = 2560 bytes,
  // with or without the deletion. The 40 in the next line is written out and has to change along
  // with FixtureRecordLength.
  std::vector<std::string> expected = {
      "data file INFO.DAT: " + std::to_string((slots + 1) * FixtureRecordLength) + " bytes",
      "  record length   40",
      "  slots           " + std::to_string(slots),
      "  free slots      " + std::to_string(GetParam().Deleted),
      "  records in use  " + std::to_string(records),
      "  modified mark   0",
      "  indexes         1",
      "  syncs           yes",
      "index file INFO.IX: " + std::to_string(FileLength("INFO.IX")) + " bytes",
      GetParam().IndexLine,
      "dialog file INFO.DIA: absent",
  };
  // Comparing the whole list also catches an extra, missing or reordered line.
  EXPECT_EQ(r.Lines(), expected);
}

// 63 keys take 3 pages, two halves and the root. After the merge one page holds all 62 keys and
// the other two are free, but the file keeps them, so pages stays at 3.
INSTANTIATE_TEST_SUITE_P(
    Trees, InfoTest,
    ::testing::Values(
        InfoCase{62, 0, "  index 1: key length 5, duplicates no, keys 62, height 1, pages 1, free pages 0"},
        InfoCase{63, 0, "  index 1: key length 5, duplicates no, keys 63, height 2, pages 3, free pages 0"},
        InfoCase{63, 1, "  index 1: key length 5, duplicates no, keys 62, height 1, pages 3, free pages 2"}),
    [](const auto& info) {
      return "Keys" + std::to_string(info.param.Keys) + "Deleted" + std::to_string(info.param.Deleted);
    });

// A file system that cannot sync (fdatasync and fsync answer EINVAL): info says so.
TEST_F(EngineTest, InfoSaysWhenTheFileSystemCannotSync) {
  MakeKeyedFileblock("SYNC", 5, 0);
  // The prefix is a shell assignment in front of the command, so the shim is loaded into that
  // fbtool run and not into this process, which has already made the Fileblock.
  ToolResult r = RunFbtoolShell(std::string("LD_PRELOAD=") + ShellQuote(NO_SYNC_SHIM) + " ", {"info", "SYNC"},
                                "> info.out");
  EXPECT_EQ(r.Status, 0) << r.Err;
  // RunFbtoolShell leaves Out empty, so stdout goes to a file and is read back from there.
  std::ifstream out("info.out");
  std::string text((std::istreambuf_iterator<char>(out)), {});
  EXPECT_NE(text.find("\n  syncs           no (the file system refuses to sync"), std::string::npos) << text;
}

// info reads the files itself, so it shows what the engine refuses to open.
TEST_F(EngineTest, InfoShowsAFileblockTheEngineRefuses) {
  MakeKeyedFileblock("HURT", 5);
  auto dat = ReadBytes("HURT.DAT");
  // Byte 20 of the data file is where info finds the modified mark; setting it imitates a
  // Fileblock that was not closed cleanly.
  dat[20] = 1;
  WriteBytes("HURT.DAT", dat);
  ToolResult marked = RunFbtool({"info", "HURT"});
  EXPECT_EQ(marked.Status, 0) << marked.Err;
  EXPECT_NE(marked.Out.find("  modified mark   1 (not closed cleanly"), std::string::npos) << marked.Out;
  // info must only read: the mark and every other byte of the data file are as before.
  EXPECT_EQ(ReadBytes("HURT.DAT"), dat);

  std::remove("HURT.IX");
  ToolResult missing = RunFbtool({"info", "HURT"});
  // A missing index file fails the command, yet the report still reaches stdout with the index
  // shown as missing; only the error goes to stderr.
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Out.find("index file HURT.IX: missing\n"), std::string::npos) << missing.Out;
  EXPECT_EQ(missing.Err,
            "fbtool: HURT.IX: index file missing (rebuild makes it again from the data file)\n");

  ToolResult none = RunFbtool({"info", "NOTHERE"});
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Err, "fbtool: NOTHERE.DAT: 9903 File not found\n");
}

// Keys and records are quoted, with every byte outside printable ASCII (and the quote and
// backslash) escaped, so that blanks and zero bytes stay visible.
TEST_F(EngineTest, DumpEscapesKeysAndRecords) {
  // Two indexes: the first has key length 4 and no duplicates, the second key length 3 with
  // duplicates, which the header line below shows as "3d".
  Fileblock fb = MakeAndOpen("ODD", 22, {4, 3}, {false, true});
  const std::string keys[] = {std::string("a b "), std::string("\x01\"\\", 3), std::string("\xff", 1)};
  for (int i = 0; i < 3; ++i) {
    auto record = Record(22, keys[i]);
    RecordRef ref = 0;
    AddRecord(fb, ref, record.data());
    AddKey(fb, 1, ref, KeyString(keys[i]));
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  // Key "k" does not occur in record 2: an index entry is whatever AddKey was given, and dump must
  // show it from the index and not from the record.
  AddKey(fb, 2, 2, KeyString("k"));
  CloseFileblock(fb);

  ToolResult r = RunFbtool({"dump", "ODD", "--records"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Each record is 22 bytes: 4 zero bytes, 4 for the text padded with zeros, and these 14. Record
  // 3 has one byte of text, so 4 + 1 + 3 + 14 = 22.
  std::string zeros14;
  for (int i = 0; i < 14; ++i) zeros14 += "\\x00";
  // Index 1 lists references 2, 1, 3 because keys sort as unsigned bytes, 0x01 before 'a' before
  // 0xff; a signed comparison would put 0xff first. Records come in slot order instead.
  EXPECT_EQ(r.Out,
            "fileblock: record length 22, slots 3, keys 4 3d\n"
            "index 1: key length 4, duplicates no, keys 3\n"
            "           2  \"\\x01\\x22\\x5c\"\n"
            "           1  \"a b \"\n"
            "           3  \"\\xff\"\n"
            "index 2: key length 3, duplicates yes, keys 1\n"
            "           2  \"k\"\n"
            "records: 3 in use, 0 free\n"
            "           1  \"\\x00\\x00\\x00\\x00a b " + zeros14 + "\"\n"
            "           2  \"\\x00\\x00\\x00\\x00\\x01\\x22\\x5c\\x00" + zeros14 + "\"\n"
            "           3  \"\\x00\\x00\\x00\\x00\\xff\\x00\\x00\\x00" + zeros14 + "\"\n"
            "free chain: none\n");

  // With --index K each entry of that index shows its record.
  ToolResult one = RunFbtool({"dump", "ODD", "--index", "2", "--records"});
  ASSERT_EQ(one.Status, 0) << one.Err;
  // Choosing an index drops the fileblock line, the other index, the records section and the free
  // chain.
  EXPECT_EQ(one.Out,
            "index 2: key length 3, duplicates yes, keys 1\n"
            "           2  \"k\"  \"\\x00\\x00\\x00\\x00\\x01\\x22\\x5c\\x00" + zeros14 + "\"\n");

  ToolResult beyond = RunFbtool({"dump", "ODD", "--index", "3"});
  // Status 1 and not 2: 3 is a well-formed key number, and only ODD's own count of two indexes
  // rules it out.
  EXPECT_EQ(beyond.Status, 1);
  EXPECT_EQ(beyond.Err, "fbtool: ODD.IX: index 3: 10164 Invalid key number (ODD has 2 indexes)\n");
}

}  // namespace
}  // namespace tamblin::test
