// fbtool rebuild: restores a Fileblock whose index file is gone, reports the duplicates it
// removes, and leaves a Fileblock that check finds sound.
#include <filesystem>
#include <fstream>

#include "fileblock/lifecycle_internal.h"
#include "platform/fault_files.h"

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

// A rebuild builds every index the Fileblock has, with keys of the lengths it has, unless
// --drop-indexes allows otherwise; what is dropped is listed.
TEST_F(EngineTest, RebuildKeepsEveryIndexUnlessToldToDropIt) {
  MakeKeyedFileblock("KEEP", 10);
  struct Case {
    std::vector<std::string> indexes;
    const char* dropped;
  };
  const Case cases[] = {
      {{}, "index 1 of 1 (keys of 5 bytes): no --index builds it"},
      {{"--index", "4=4:4"}, "index 1 (keys of 5 bytes): --index builds keys of 4 bytes instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropped);
    DirectoryImage before = ImageOf(dir_);
    std::vector<std::string> args = {"rebuild", "KEEP"};
    args.insert(args.end(), c.indexes.begin(), c.indexes.end());
    ToolResult refused = RunFbtool(args);
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Out, "");
    EXPECT_NE(refused.Err.find(std::string("KEEP: ") + c.dropped + "\n"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find("or --drop-indexes to allow it; nothing was changed"), std::string::npos)
        << refused.Err;
    EXPECT_EQ(ImageOf(dir_), before);
  }
  ToolResult kept = RunFbtool({"rebuild", "KEEP", "--index", "5=4:5"});
  EXPECT_EQ(kept.Status, 0) << kept.Err;
  EXPECT_EQ(kept.Out, "rebuilt KEEP.DAT: 10 records, 1 index\n");
  ToolResult dropped = RunFbtool({"rebuild", "KEEP", "--drop-indexes"});
  EXPECT_EQ(dropped.Status, 0) << dropped.Err;
  EXPECT_EQ(dropped.Out,
            "dropping index 1 of 1 (keys of 5 bytes): no --index builds it\n"
            "rebuilt KEEP.DAT: 10 records, 0 indexes\n");
}

// What lies past the slots a header counts is dropped and named: the record of an operation
// undone (header closed cleanly), and the partial slot a plain append cut short by a
// full disk leaves (header marked modified, open reports 10010).
TEST_F(EngineTest, RebuildDropsAndNamesWhatLiesBeyondTheSlotCount) {
  MakeKeyedFileblock("ROLL", 10);
  Fileblock fb = nullptr;
  RecordRef ref = 0;
  {
    // An operation undone leaves its record past the count of a clean header.
    const auto record = Record(FixtureRecordLength, "K0777");
    std::ofstream dat("ROLL.DAT", std::ios::binary | std::ios::app);
    dat.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  }
  ASSERT_EQ(FileLength("ROLL.DAT"), 12 * FixtureRecordLength);
  ToolResult check = RunFbtool({"check", "ROLL"});
  EXPECT_EQ(check.Status, 0) << "what an undone operation leaves is no damage";
  EXPECT_NE(check.Out.find("note: data file: 40 bytes beyond the 10 slots the header counts"), std::string::npos)
      << check.Out;
  ToolResult r = RunFbtool({"rebuild", "ROLL", "--index", "5=4:5"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "rebuilt ROLL.DAT: 10 records, 1 index\n");
  EXPECT_NE(r.Err.find("slot 11 dropped: it lies beyond the 10 slots the header counts"), std::string::npos) << r.Err;
  EXPECT_EQ(RunFbtool({"check", "ROLL"}).Out, "ok\n");

  // The full disk: a plain AddRecord's write stops short. Closed after it, the header is
  // clean and counts the slots before; left by a program that stopped, it is marked.
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed after the failure" : "left by a program that stopped");
    MakeKeyedFileblock("FULL", 10);
    {
      platform::FaultFiles faults;
      platform::SetFileServices(&faults);
      OpenFileblock(fb, "FULL", false, false, false, false);
      ASSERT_TRUE(EngineOk);
      // The modified mark goes out, then the record's write stops short.
      faults.Shorten(platform::FileCall::Write, 2, 15);
      AddRecord(fb, ref, Record(FixtureRecordLength, "K0555").data());
      EXPECT_FALSE(EngineOk);
      if (closed) CloseFileblock(fb);
      else DiscardFileblock(fb);
      platform::SetFileServices(nullptr);
    }
    ASSERT_EQ(FileLength("FULL.DAT"), 11 * FixtureRecordLength + 25);
    if (!closed) {
      OpenFileblock(fb, "FULL", false, false, false, false);
      EXPECT_EQ(EngineError, 10010);
    }
    r = RunFbtool({"rebuild", "FULL", "--index", "5=4:5"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "rebuilt FULL.DAT: 10 records, 1 index\n");
    EXPECT_NE(r.Err.find("slot 11 dropped: only 25 of its 40 bytes are in the file"), std::string::npos) << r.Err;
    EXPECT_EQ(RunFbtool({"check", "FULL"}).Out, "ok\n");
  }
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

// A power cut can leave the rebuild's new data file with less than its mark: empty, or the
// make's empty file whose header is clean. Neither holds a record, so --resume discards it.
TEST_F(EngineTest, RebuildResumesBesideADataFileThatHoldsNoRecord) {
  KeyDescription keys[MaxIndexes];
  keys[0].KeyLength = 5;
  MakeFileblock("EMPTY", FixtureRecordLength, 1, keys);
  const auto madeEmpty = ReadBytes("EMPTY.DAT");
  for (const char* left : {"cut to 0 bytes", "the make's empty file"}) {
    SCOPED_TRACE(left);
    MakeKeyedFileblock("CUT", 30);
    std::filesystem::rename("CUT.DAT", "CUT.SAV");
    WriteBytes("CUT.DAT", std::string(left) == "cut to 0 bytes" ? std::vector<std::uint8_t>() : madeEmpty);
    ToolResult r = RunFbtool({"rebuild", "CUT", "--resume", "--index", "5=4:5"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "rebuilt CUT.DAT: 30 records, 1 index\n");
    EXPECT_EQ(RunFbtool({"check", "CUT"}).Out, "ok\n");
  }
}

}  // namespace
}  // namespace tamblin::test
