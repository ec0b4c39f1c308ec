// fbtool rebuild: restores a Fileblock whose index file is gone, reports the duplicates it
// removes, and leaves a Fileblock that check finds sound.
#include <filesystem>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

TEST_F(EngineTest, RebuildRestoresADeletedIndexFile) {
  MakeKeyedFileblock("CUST", 100, 10);
  std::filesystem::remove("CUST.IX");

  ToolResult refused = RunFbtool({"check", "CUST"});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err,
            "fbtool: CUST.IX: 10010 File defect, that can be corrected by rebuild (No such file or directory)\n");

  ToolResult r = RunFbtool({"rebuild", "CUST", "--record-length", "40", "--index", "5=4:5"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "rebuilt CUST.DAT: 90 records, 1 index\n");
  EXPECT_EQ(r.Err, "");  // no progress bar when stderr is not a terminal

  ToolResult check = RunFbtool({"check", "CUST"});
  EXPECT_EQ(check.Status, 0) << check.Out << check.Err;
  EXPECT_EQ(check.Out, "ok\n");

  // The deleted records are gone and the rest renumbered from 1, in their old order.
  ToolResult dump = RunFbtool({"dump", "CUST"});
  ASSERT_EQ(dump.Status, 0) << dump.Err;
  std::vector<std::string> lines = dump.Lines();
  ASSERT_EQ(lines.size(), 91u) << dump.Out;
  EXPECT_EQ(lines[0], "index 1: key length 5, duplicates no, keys 90");
  EXPECT_EQ(lines[1], "           1  \"K0010\"");
  EXPECT_EQ(lines[90], "          90  \"K0099\"");
}

TEST_F(EngineTest, RebuildReportsTheDuplicatesItRemoves) {
  KeyDescription none[MaxIndexes];
  MakeFileblock("DUPS", 30, 0, none);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "DUPS", false, false, false, false);
  ASSERT_TRUE(EngineOk);
  for (const char* text : {"ANNA", "BERT", "ANNA\t", "BERT"}) {
    auto record = Record(30, text);
    RecordRef ref = 0;
    AddRecord(fb, ref, record.data());
  }
  CloseFileblock(fb);

  // Index 1 takes the whole name (so "ANNA\t" differs from "ANNA"); index 2 only its first
  // byte, and allows duplicates.
  ToolResult r = RunFbtool({"rebuild", "DUPS", "--record-length=30", "--index", "6=4:6:z",
                            "--index", "1d=4:1"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "rebuilt DUPS.DAT: 3 records, 2 indexes\n"
            "duplicate key \"BERT\" in index 1: record 4 removed\n"
            "1 duplicate removed; the records are in DUPS.MSG\n");
  EXPECT_GT(FileLength("DUPS.MSG"), 0);
  ToolResult dump = RunFbtool({"dump", "DUPS", "--index", "2"});
  EXPECT_EQ(dump.Out,
            "index 2: key length 1, duplicates yes, keys 3\n"
            "           1  \"A\"\n"
            "           3  \"A\"\n"
            "           2  \"B\"\n");
  EXPECT_EQ(RunFbtool({"check", "DUPS"}).Out, "ok\n");
}

TEST_F(EngineTest, RebuildFailureIsTheEnginesError) {
  ToolResult r = RunFbtool({"rebuild", "GONE", "--record-length", "40", "--index", "5=4:5"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "fbtool: GONE.DAT: 10410 Data file not found\n");
}

// Slots a rebuild leaves out although they are not free are named on stderr and in the
// message file: a record whose FreeLink is not 0 off the free chain, and slots the header
// counts that a data file cut short no longer holds.
TEST_F(EngineTest, RebuildNamesTheSlotsItDrops) {
  MakeKeyedFileblock("DROP", 20, 5);  // slots 1..5 free
  auto dat = ReadBytes("DROP.DAT");
  PutLE32(dat, 12 * FixtureRecordLength, 3);  // record 12 in use, FreeLink 3
  dat.resize(dat.size() - FixtureRecordLength);  // record 20 cut off
  WriteBytes("DROP.DAT", dat);
  ToolResult r = RunFbtool({"rebuild", "DROP", "--index", "5=4:5"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "rebuilt DROP.DAT: 13 records, 1 index\n");
  EXPECT_EQ(r.Err,
            "fbtool: DROP.DAT: slot 12 dropped: its FreeLink is 3 but it is not on the free chain\n"
            "fbtool: DROP.DAT: slot 20 dropped: the header counts 20 slots, the file ends after slot 19: "
            "slots 20..20 are lost\n"
            "fbtool: the dropped slots are listed in DROP.MSG\n");
  auto msg = ReadBytes("DROP.MSG");
  std::string text(msg.begin(), msg.end());
  EXPECT_NE(text.find("Slot 12 of the old data file dropped: its FreeLink is 3"), std::string::npos);
  EXPECT_NE(text.find("K0011"), std::string::npos) << "the dropped record's bytes";
}

// A rebuild interrupted in its copy phase leaves the save file with every record and a
// partial data file; the plain rebuild refuses (10465) and says where the records are,
// --resume finishes from the save file.
TEST_F(EngineTest, RebuildResumesAnInterruptedRebuild) {
  MakeKeyedFileblock("HALF", 30);
  std::filesystem::rename("HALF.DAT", "HALF.SAV");
  std::filesystem::remove("HALF.IX");
  MakeKeyedFileblock("PART", 7);  // what the copy phase had written, not closed cleanly
  auto part = ReadBytes("PART.DAT");
  part[20] = 1;
  WriteBytes("HALF.DAT", part);
  ToolResult refused = RunFbtool({"rebuild", "HALF", "--index", "5=4:5"});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("10465"), std::string::npos) << refused.Err;
  EXPECT_NE(refused.Err.find("the records are in HALF.SAV"), std::string::npos) << refused.Err;
  ToolResult r = RunFbtool({"rebuild", "HALF", "--resume", "--index", "5=4:5"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "rebuilt HALF.DAT: 30 records, 1 index\n");
  EXPECT_FALSE(std::filesystem::exists("HALF.SAV"));
  EXPECT_EQ(RunFbtool({"check", "HALF"}).Out, "ok\n");
  // A data file closed cleanly beside a save file, holding records the save file does not,
  // is no partial copy: --resume refuses.
  std::filesystem::copy_file("HALF.DAT", "HALF.SAV");
  auto changed = ReadBytes("HALF.DAT");
  changed[FixtureRecordLength + 8] ^= 1;
  WriteBytes("HALF.DAT", changed);
  ToolResult both = RunFbtool({"rebuild", "HALF", "--resume", "--index", "5=4:5"});
  EXPECT_EQ(both.Status, 1);
  EXPECT_NE(both.Err.find("closed cleanly"), std::string::npos) << both.Err;
  EXPECT_TRUE(std::filesystem::exists("HALF.DAT"));
}

}  // namespace
}  // namespace tamblin::test
