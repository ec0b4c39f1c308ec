// fbtool check: a sound Fileblock is "ok"; each kind of damage is listed, exits 1 and
// leaves every file as it was.
#include <filesystem>
#include <functional>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Damage {
  const char* Name;
  // Changes the data file and the index file (bytes as on disk).
  std::function<void(Bytes& data, Bytes& index)> Apply;
  const char* Finding;  // a fragment of the expected output, or null
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.Name; }

// Index header fields (row 0 of the one-index file) and data header fields.
constexpr std::size_t IxFreeHead = 0, IxPages = 8, IxRoot = 16;
constexpr std::size_t DatFreeHead = 0;

// Where the ref of item i of the root's leftmost leaf lies (items of 4-byte ref, 4-byte
// child, length byte and 5 key bytes after the 6-byte page head).
std::size_t FirstLeafItem(const Bytes& ix, int i) {
  std::int32_t root = LE32(ix, IxRoot);
  std::int32_t leaf = LE32(ix, static_cast<std::size_t>(root) * FixturePageLength + 2);
  return static_cast<std::size_t>(leaf) * FixturePageLength + 6 + static_cast<std::size_t>(i - 1) * 14;
}

const Damage Damages[] = {
    {"PageCountCut", [](Bytes&, Bytes& ix) { PutLE32(ix, IxPages, 1); }, nullptr},
    {"IndexFreeChainLooped",
     [](Bytes&, Bytes& ix) {
       std::int32_t head = LE32(ix, IxFreeHead);
       ASSERT_GT(head, 0) << "the fixture has free pages";
       PutLE32(ix, static_cast<std::size_t>(head) * FixturePageLength, head);
     },
     nullptr},
    {"DataFreeChainLooped",
     [](Bytes& dat, Bytes&) {
       std::int32_t head = LE32(dat, DatFreeHead);
       ASSERT_GT(head, 0) << "the fixture has free slots";
       PutLE32(dat, static_cast<std::size_t>(head) * FixtureRecordLength, head);
     },
     nullptr},
    {"KeyOrderBroken",
     [](Bytes&, Bytes& ix) {
       // The first key of the root's leftmost leaf becomes greater than every other key.
       std::int32_t root = LE32(ix, IxRoot);
       std::int32_t leaf = LE32(ix, static_cast<std::size_t>(root) * FixturePageLength + 2);
       ASSERT_GT(leaf, 0) << "the fixture is two levels deep";
       ix.at(static_cast<std::size_t>(leaf) * FixturePageLength + 15) = 0xFF;
     },
     nullptr},
    {"ModifiedMarkSet", [](Bytes& dat, Bytes&) { dat.at(20) = 1; }, "modified mark"},
    // The data file against the index: records 1..40 are free, 41..150 named by the index.
    {"EntryBeyondSlotCount", [](Bytes&, Bytes& ix) { PutLE32(ix, FirstLeafItem(ix, 1), 9999); },
     "names record 9999 outside 1..150"},
    {"EntryOnAFreeSlot", [](Bytes&, Bytes& ix) { PutLE32(ix, FirstLeafItem(ix, 1), 5); },
     "names record 5, a free slot"},
    {"EntryNamingARecordTwice",
     [](Bytes&, Bytes& ix) { PutLE32(ix, FirstLeafItem(ix, 2), LE32(ix, FirstLeafItem(ix, 1))); },
     "which another entry of this index names"},
    {"RecordInUseWithAFreeLink", [](Bytes& dat, Bytes&) { PutLE32(dat, 100 * FixtureRecordLength, 7); },
     "slot 100 is not on the free chain but its FreeLink is 7"},
    {"IndexCountZeroBesideIndexes", [](Bytes& dat, Bytes&) { dat.at(16) = 0; },
     "the data header says there are no indexes"},
    {"DataFileCutShort", [](Bytes& dat, Bytes&) { dat.resize(dat.size() - FixtureRecordLength); },
     "slots of 40 bytes need 6040"},
    {"HeaderOfAnotherRecordLength", [](Bytes& dat, Bytes&) { PutLE32(dat, 12, 60); },
     "a header of another record length"},
};

class CheckTest : public EngineTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CheckTest, ListsTheViolationsAndWritesNothing) {
  // 150 keys make a two-level tree; deleting 40 of them frees pages and slots.
  MakeKeyedFileblock("DAMAGED", 150, 40);
  ToolResult sound = RunFbtool({"check", "DAMAGED"});
  ASSERT_EQ(sound.Status, 0) << sound.Out << sound.Err;
  ASSERT_EQ(sound.Out, "ok\n");

  Bytes dat = ReadBytes("DAMAGED.DAT"), ix = ReadBytes("DAMAGED.IX");
  GetParam().Apply(dat, ix);
  WriteBytes("DAMAGED.DAT", dat);
  WriteBytes("DAMAGED.IX", ix);

  ToolResult r = RunFbtool({"check", "DAMAGED"});
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  std::vector<std::string> lines = r.Lines();
  ASSERT_FALSE(lines.empty()) << r.Err;
  for (const std::string& line : lines) EXPECT_NE(line, "ok");
  if (GetParam().Finding) {
    EXPECT_NE(r.Out.find(GetParam().Finding), std::string::npos) << r.Out;
  }
  EXPECT_EQ(ReadBytes("DAMAGED.DAT"), dat);
  EXPECT_EQ(ReadBytes("DAMAGED.IX"), ix);
  EXPECT_EQ(FileLength("DAMAGED.DIA"), -1);
}

INSTANTIATE_TEST_SUITE_P(Damages, CheckTest, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.Name); });

// What a batch rolled back or an uncounted append leaves past the header's slot count holds no
// record of the Fileblock: check notes it and still finds the Fileblock sound.
TEST_F(EngineTest, CheckNotesWhatLiesBeyondTheSlotCount) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> apply;
    const char* note;
  } cases[] = {
      {"a record",
       [](Bytes& dat) {
         Bytes record = Record(FixtureRecordLength, "K9999");
         dat.insert(dat.end(), record.begin(), record.end());
       },
       "note: data file: 40 bytes beyond the 150 slots the header counts (1 slot from slot 151)"},
      {"zero slots", [](Bytes& dat) { dat.resize(dat.size() + 2 * FixtureRecordLength, 0); },
       "note: data file: 80 bytes beyond the 150 slots the header counts (2 slots from slot 151)"},
      {"a part of a slot", [](Bytes& dat) { dat.resize(dat.size() + 25, 0); },
       "note: data file: 25 bytes beyond the 150 slots the header counts (0 slots and a part of one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeKeyedFileblock("BEYOND", 150, 40);
    Bytes dat = ReadBytes("BEYOND.DAT");
    c.apply(dat);
    WriteBytes("BEYOND.DAT", dat);
    ToolResult r = RunFbtool({"check", "BEYOND"});
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_EQ(r.Out.rfind(c.note, 0), 0u) << r.Out;
    EXPECT_EQ(r.Lines().back(), "ok") << r.Out;
    EXPECT_EQ(ReadBytes("BEYOND.DAT"), dat);
  }
}

// A dialog file holding an unfinished journal makes a read-only open fail; check looks at
// the files as they stand and leaves the journal for the next writable open to repair.
TEST_F(EngineTest, CheckReportsAPendingJournalAndKeepsIt) {
  MakeKeyedFileblock("JOURNAL", 10);
  Bytes journal = {0, 0xE8, 0x03, 0, 0};  // the reserved byte and the start of a header record
  WriteBytes("JOURNAL.DIA", journal);
  ToolResult r = RunFbtool({"check", "JOURNAL"});
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Out.find("journal"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadBytes("JOURNAL.DIA"), journal);
}

// A save file beside the Fileblock is what an interrupted rebuild leaves: info and check
// say what it is and how to finish.
TEST_F(EngineTest, InfoAndCheckReportASaveFile) {
  MakeKeyedFileblock("HALF", 10);
  WriteBytes("HALF.SAV", ReadBytes("HALF.DAT"));
  for (const char* command : {"info", "check"}) {
    ToolResult r = RunFbtool({command, "HALF"});
    EXPECT_EQ(r.Status, 1) << command << r.Err;
    EXPECT_NE(r.Out.find("save file HALF.SAV: left by an interrupted rebuild"), std::string::npos)
        << command << ": " << r.Out;
  }
}

// A file that is no Fileblock is called so, not shown with figures read from noise.
TEST_F(EngineTest, InfoAndCheckOfAFileThatIsNoFileblock) {
  Bytes noise(5000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 % 251 + 3);
  WriteBytes("NOISE.DAT", noise);
  ToolResult info = RunFbtool({"info", "NOISE"});
  EXPECT_EQ(info.Status, 1);
  EXPECT_EQ(info.Out, "");
  EXPECT_NE(info.Err.find("not a Fileblock data file"), std::string::npos) << info.Err;
  ToolResult check = RunFbtool({"check", "NOISE"});
  EXPECT_EQ(check.Status, 1);
  EXPECT_NE(check.Out.find("not a Fileblock data file"), std::string::npos) << check.Out << check.Err;
}

// The system's own words follow the engine's code, so that a file the system refuses does
// not read as a damaged one.
TEST_F(EngineTest, CheckAddsTheSystemsWordsToTheEnginesError) {
  MakeKeyedFileblock("REFUSED", 10);
  std::filesystem::remove("REFUSED.IX");
  std::filesystem::create_directory("REFUSED.IX");  // the system refuses to open it for reading
  ToolResult r = RunFbtool({"check", "REFUSED"});
  EXPECT_EQ(r.Status, 2);  // not opened: no damage was found
  EXPECT_EQ(r.Err, "fbtool: REFUSED: 10010 File defect, that can be corrected by rebuild (Permission denied)\n");
}

TEST_F(EngineTest, CheckOfAMissingFileblockIsTheEnginesError) {
  ToolResult r = RunFbtool({"check", "NOTHERE"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "fbtool: NOTHERE.DAT: 9903 File not found\n");
}

}  // namespace
}  // namespace tamblin::test

namespace tamblin::test {
namespace {

// The script's VerifyFileblock: the count on the error line, then each violation indented.
TEST_F(EngineTest, ScriptVerifyListsTheViolationsIndented) {
  MakeKeyedFileblock("LOOP", 100, 30);
  Bytes dat = ReadBytes("LOOP.DAT");
  std::int32_t head = LE32(dat, 0);
  PutLE32(dat, static_cast<std::size_t>(head) * FixtureRecordLength, head);
  WriteBytes("LOOP.DAT", dat);
  std::string script = "OpenFileblock LOOP readonly\nVerifyFileblock\nUsedRecords\n";
  ToolResult r = RunFbtool({"exec", "-"}, &script);
  ASSERT_EQ(r.Status, 1) << r.Err;  // the verify line failed
  EXPECT_EQ(r.Err, "fbtool: stdin: 1 line failed, the first at line 2\n");
  std::vector<std::string> lines = r.Lines();
  ASSERT_GE(lines.size(), 4u) << r.Out;
  EXPECT_EQ(lines.front(), "ok");
  EXPECT_EQ(lines.back(), "ok 70");
  std::size_t n = lines.size() - 3;
  EXPECT_EQ(lines[1], "error 10170 " + std::to_string(n) + (n == 1 ? " violation" : " violations"));
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << lines[i];
  EXPECT_EQ(ReadBytes("LOOP.DAT"), dat);
}

}  // namespace
}  // namespace tamblin::test
