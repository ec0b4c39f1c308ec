// fbtool dump --records and fbtool load: every record in use is listed, indexed or not, and a
// listing loaded back dumps byte for byte as before; exec's "$" and the end of a walk.
#include <filesystem>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

std::string Zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\\x00";
  return s;
}

// A Fileblock with no index still has records, and dump --records lists them with the free
// chain.
TEST_F(EngineTest, DumpRecordsListsRecordsNoIndexNames) {
  Fileblock fb = MakeAndOpen("BARE", 22);
  for (const char* text : {"one", "two", "three"}) {
    auto record = Record(22, text);
    RecordRef ref = 0;
    AddRecord(fb, ref, record.data());
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  DeleteRecord(fb, 2);
  CloseFileblock(fb);
  ToolResult r = RunFbtool({"dump", "BARE", "--records"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "fileblock: record length 22, slots 3, keys none\n"
            "records: 2 in use, 1 free\n"
            "           1  \"" + Zeros(4) + "one" + Zeros(15) + "\"\n"
            "           3  \"" + Zeros(4) + "three" + Zeros(13) + "\"\n"
            "free chain: 2\n");
}

// Records of every byte value, two indexes (one with duplicates, keys of their own and not
// only taken from the records), records no index names, and free slots in a chain that is
// not in slot order: the listing of the loaded Fileblock is the listing it was loaded from.
TEST_F(EngineTest, LoadOfADumpDumpsTheSame) {
  Fileblock fb = MakeAndOpen("ORIG", 60, {5, 3}, {false, true});
  for (int i = 0; i < 400; ++i) {
    std::string text = FixtureKey(i) + std::string(1, static_cast<char>(i % 256)) + "\"\\ x";
    auto record = Record(60, text);
    RecordRef ref = 0;
    AddRecord(fb, ref, record.data());
    ASSERT_TRUE(EngineOk) << EngineError;
    if (i % 3 != 0) AddKey(fb, 1, ref, KeyString(FixtureKey(i)));
    AddKey(fb, 2, ref, KeyString(std::string(1, static_cast<char>(i % 7)) + "d"));
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  for (RecordRef ref : {17, 3, 250, 399}) {
    DeleteKey(fb, 2, ref, KeyString(std::string(1, static_cast<char>((ref - 1) % 7)) + "d"));
    ASSERT_TRUE(EngineOk) << ref;
    if ((ref - 1) % 3 != 0) DeleteKey(fb, 1, ref, KeyString(FixtureKey(ref - 1)));
    DeleteRecord(fb, ref);
    ASSERT_TRUE(EngineOk) << ref;
  }
  CloseFileblock(fb);

  ToolResult first = RunFbtool({"dump", "ORIG", "--records"});
  ASSERT_EQ(first.Status, 0) << first.Err;
  ASSERT_NE(first.Out.find("free chain: 399 250 3 17\n"), std::string::npos) << first.Out.substr(first.Out.size() - 200);
  std::ofstream("orig.txt", std::ios::binary) << first.Out;
  ToolResult load = RunFbtool({"load", "COPY", "orig.txt"});
  ASSERT_EQ(load.Status, 0) << load.Err;
  EXPECT_EQ(load.Out, "loaded COPY.DAT: 396 records, 2 indexes, 659 keys\n");
  ToolResult second = RunFbtool({"dump", "COPY", "--records"});
  ASSERT_EQ(second.Status, 0) << second.Err;
  EXPECT_TRUE(second.Out == first.Out) << "the listings differ";
  EXPECT_EQ(RunFbtool({"check", "COPY"}).Out, "ok\n");

  // The next record goes where it would have gone in the original: the chain's head.
  std::string add = "OpenFileblock COPY\nAddRecord \"new\"\n";
  EXPECT_EQ(RunFbtool({"exec", "-"}, &add).Out, "ok\nok 399\n");
}

struct BadListing {
  const char* Name;
  std::string Text;
  const char* Error;  // after "fbtool: bad.txt: "
};

void PrintTo(const BadListing& b, std::ostream* os) { *os << b.Name; }

const std::string Rec22 = "\"" + Zeros(22) + "\"";

const BadListing BadListings[] = {
    {"Empty", "", "line 1: empty; a listing starts with \"fileblock: record length N, slots N, keys ...\""},
    {"NoHeader", "index 1: key length 5, duplicates no, keys 0\n",
     "line 1: not a dump --records listing: its first line is not \"fileblock: record length N, slots N, keys ...\""},
    {"ShortRecordLength", "fileblock: record length 21, slots 0, keys none\n", "line 1: record length 21 outside 22..65535"},
    {"BadKeyLength", "fileblock: record length 22, slots 0, keys 31\n", "line 1: key length of \"31\" outside 1..30"},
    {"IndexMissing", "fileblock: record length 22, slots 0, keys 5 3\nindex 1: key length 5, duplicates no, keys 0\n",
     "line 2: the header names 2 indexes, the listing has 1"},
    {"IndexOtherLayout", "fileblock: record length 22, slots 0, keys 5\nindex 1: key length 5, duplicates yes, keys 0\n",
     "line 2: index 1 does not match the header's key layout"},
    {"KeyTooLong", "fileblock: record length 22, slots 0, keys 2\nindex 1: key length 2, duplicates no, keys 1\n  1  \"abc\"\n",
     "line 3: a key of 3 bytes in index 1 of key length 2"},
    {"RefBeyondSlots", "fileblock: record length 22, slots 1, keys none\nrecords: 1 in use, 0 free\n  2  \"\"\n",
     "line 3: record 2 outside 1..1"},
    {"RecordShort", "fileblock: record length 22, slots 1, keys none\nrecords: 1 in use, 0 free\n  1  \"abc\"\n",
     "line 3: record 1 has 3 bytes, not 22"},
    {"SlotTwice",
     "fileblock: record length 22, slots 1, keys none\nrecords: 1 in use, 0 free\n  1  " + Rec22 + "\nfree chain: 1\n",
     "line 4: slot 1 is given twice"},
    {"RecordWithAFreeLink",
     "fileblock: record length 22, slots 1, keys none\nrecords: 1 in use, 0 free\n  1  \"\\x01" + Zeros(21) + "\"\n",
     "line 3: record 1 has a FreeLink that is not 0 (its first 4 bytes): no record in use has one, and the engine "
     "refuses to store it"},
    {"Noise", "fileblock: record length 22, slots 1, keys none\nrecords: 1 in use, 0 free\n  1  abc\n",
     "line 3: not a line of a listing: \"1  abc\""},
};

class LoadRefusalTest : public EngineTest, public ::testing::WithParamInterface<BadListing> {};

// A listing that does not hold together is refused whole, naming the line; no file is made.
TEST_P(LoadRefusalTest, NamesTheLineAndMakesNothing) {
  std::ofstream("bad.txt", std::ios::binary) << GetParam().Text;
  ToolResult r = RunFbtool({"load", "NEW", "bad.txt"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, std::string("fbtool: bad.txt: ") + GetParam().Error + "\n");
  EXPECT_FALSE(std::filesystem::exists("NEW.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Listings, LoadRefusalTest, ::testing::ValuesIn(BadListings),
                         [](const auto& info) { return std::string(info.param.Name); });

// A failure once the files are being made (here a key twice in an index without duplicates,
// which only the engine sees) leaves no Fileblock that could be taken for the listing's.
TEST_F(EngineTest, LoadThatFailsLeavesNoFiles) {
  std::string listing = "fileblock: record length 22, slots 2, keys 1\nindex 1: key length 1, duplicates no, keys 2\n"
                        "  1  \"a\"\n  2  \"a\"\n";
  ToolResult r = RunFbtool({"load", "NEW", "-"}, &listing);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "fbtool: NEW: 10230 " + std::string(ErrorMessage(10230)) +
                       "\nfbtool: nothing was loaded; NEW's files were removed\n");
  EXPECT_FALSE(std::filesystem::exists("NEW.DAT"));
  EXPECT_FALSE(std::filesystem::exists("NEW.IX"));
}

TEST_F(EngineTest, LoadRefusesToReplaceUnlessForced) {
  MakeKeyedFileblock("THERE", 3);
  std::string listing = "fileblock: record length 22, slots 0, keys none\n";
  ToolResult refused = RunFbtool({"load", "THERE", "-"}, &listing);
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err, "fbtool: THERE.DAT: exists; load refuses to replace a Fileblock's files (--force replaces them)\n");
  EXPECT_EQ(StoredKeys("THERE").size(), 3u);
  ToolResult forced = RunFbtool({"load", "THERE", "-", "--force"}, &listing);
  EXPECT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_EQ(forced.Out, "loaded THERE.DAT: 0 records, 0 indexes, 0 keys\n");
}

// "$" is the reference of the last AddRecord that succeeded; a failed one leaves it unset.
// Walking off either end of an index is no failed line, so the script exits 0.
TEST_F(EngineTest, ExecDollarAndTheEndOfAWalk) {
  std::string script =
      "MakeFileblock DOLLAR 22 5\n"
      "OpenFileblock DOLLAR\n"
      "AddRecord \"a\"\n"
      "AddRecord \"b\"\n"
      "AddKey 1 $ \"bee\"\n"
      "GetRecord $\n"
      "NextKey 1\n"
      "NextKey 1\n"
      "SearchKey 1 \"bee\"\n"
      "PrevKey 1\n"
      "CloseFileblock\n";
  ToolResult r = RunFbtool({"exec", "--strict", "-"}, &script);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "ok\nok\nok 1\nok 2\nok\nok 0000000062" + std::string(34, '0') +
                "\nok 2 626565\nerror 10250 " + ErrorMessage(10250) + "\nok 2 626565\nerror 10260 " + ErrorMessage(10260) +
                "\nok\n");

  std::string early = "AddKey 1 $ \"x\"\n";
  ToolResult none = RunFbtool({"exec", "-"}, &early);
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Out, "error syntax $ stands for the reference of the last AddRecord, and none succeeded\n");
}

}  // namespace
}  // namespace tamblin::test
