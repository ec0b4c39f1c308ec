// dump --format csv|json and load --format csv with a record layout: text through
// Windows-1252, CSV quoting, JSON read back, and what load refuses.
#include <filesystem>

#include "tools/fbtool_runner.h"
#include "tools/json_reader.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

// Everything here shares one record layout. Load feeds CSV to fbtool on standard input, and the
// tests then look at the outcome through a CSV dump, a JSON dump and the engine's own GetRecord. A
// parameterised suite sends malformed CSV down the same path and expects a message and no data
// file. Each layout entry gives name, offset, length and type, so count:48:2:int is bytes 48 and
// 49. The strings are built in order of definition, so Layout must stay above LoadOptions, and
// Head above BadCsvs.
const std::string Layout = "no:4:6:text,product:10:26:text,amount:36:11:decimal,count:48:2:int,tag:50:2:hex";
// Index 1 takes 5 bytes at offset 4, the start of no, and refuses duplicates; index 2 takes 3
// bytes at offset 10, the start of product, and the d allows them.
const std::vector<std::string> LoadOptions = {"--format", "csv",      "--record-length", "58",        "--fields",
                                              Layout,     "--index",  "5=4:5:z",         "--index",   "3d=10:3"};

// The "-" makes fbtool read the CSV from standard input, which is why its errors name stdin as the
// file.
ToolResult Load(const std::string& name, const std::string& csv) {
  std::vector<std::string> args = {"load", name, "-"};
  args.insert(args.end(), LoadOptions.begin(), LoadOptions.end());
  return RunFbtool(args, &csv);
}

// Text with a comma, quotes, a line break, and characters outside ASCII that Windows-1252
// holds (é E9h, € 80h); negative numbers; records at the references given.
const std::string Csv =
    "ref,no,product,amount,count,tag\n"
    "1,00001,\"Caf\xc3\xa9, large\",12.50,3,00ff\n"
    "2,00002,\"He said \"\"hi\"\"\",-7,-2,\n"
    "5,00003,\"two\nlines \xe2\x82\xac\",,0,01\n";

TEST_F(EngineTest, CsvLoadedDumpsAsItWasLoaded) {
  ToolResult load = Load("ORD", Csv);
  ASSERT_EQ(load.Status, 0) << load.Err;
  // Three records with one key in each of two indexes make 6 keys.
  EXPECT_EQ(load.Out, "loaded ORD.DAT: 3 records, 2 indexes, 6 keys\n");
  ToolResult dump = RunFbtool({"dump", "ORD", "--format", "csv", "--fields", Layout});
  ASSERT_EQ(dump.Status, 0) << dump.Err;
  // Two tags come back changed, since hex fields are filled with zero bytes on the right: the
  // empty one as 0000, 01 as 0100. The empty amount stays empty.
  EXPECT_EQ(dump.Out,
            "ref,no,product,amount,count,tag\n"
            "1,00001,\"Caf\xc3\xa9, large\",12.50,3,00ff\n"
            "2,00002,\"He said \"\"hi\"\"\",-7,-2,0000\n"
            "5,00003,\"two\nlines \xe2\x82\xac\",,0,0100\n");
  // The bytes stored: Windows-1252, zero-padded, the int little-endian; slots 3 and 4 free.
  Fileblock fb = nullptr;
  OpenFileblock(fb, "ORD", true, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  std::vector<std::uint8_t> record(58);
  GetRecord(fb, 1, record.data());
  // The explicit length 12 keeps the final zero byte in the comparison: 11 characters of text,
  // then the first byte of padding.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 10, 12), std::string("Caf\xe9, large\0", 12));
  GetRecord(fb, 5, record.data());
  // Product starts at 10 and "two\nlines " takes 10 bytes, so the euro sign is byte 20.
  EXPECT_EQ(record[20], 0x80);  // the euro sign after "two\nlines "
  GetRecord(fb, 2, record.data());
  // -2 in two bytes is FFFEh, stored low byte first.
  EXPECT_EQ(record[48], 0xFE);
  EXPECT_EQ(record[49], 0xFF);
  EXPECT_EQ(UsedRecords(fb), 3);
  CloseFileblock(fb);
  ToolResult check = RunFbtool({"check", "ORD", "--index", "1=5=4:5:z", "--index", "2=3d=10:3"});
  EXPECT_EQ(check.Out, "ok\n") << check.Err;
}

TEST_F(EngineTest, JsonDumpReadsBackWithItsTypes) {
  ASSERT_EQ(Load("ORD", Csv).Status, 0);
  ToolResult r = RunFbtool({"dump", "ORD", "--format", "json", "--fields", Layout});
  ASSERT_EQ(r.Status, 0) << r.Err;
  auto json = JsonReader::Read(r.Out);
  ASSERT_TRUE(json) << r.Out;
  // Asserted rather than expected, because the lines below index the array up to element 2.
  ASSERT_EQ(json->Array.size(), 3u);
  const JsonValue& first = json->Array[0];
  EXPECT_EQ(first["ref"].Number, 1);
  EXPECT_EQ(first["product"].String, "Caf\xc3\xa9, large");
  EXPECT_EQ(first["amount"].Kind, JsonValue::Type::Number);
  // 12.5 has an exact binary form, so comparing doubles for equality holds.
  EXPECT_EQ(first["amount"].Number, 12.5);
  EXPECT_EQ(json->Array[1]["product"].String, "He said \"hi\"");
  EXPECT_EQ(json->Array[1]["count"].Number, -2);
  EXPECT_EQ(json->Array[2]["ref"].Number, 5);
  EXPECT_EQ(json->Array[2]["product"].String, "two\nlines \xe2\x82\xac");
  EXPECT_TRUE(json->Array[2]["amount"].IsNull());
  EXPECT_EQ(json->Array[2]["tag"].String, "0100");
}

struct BadCsv {
  const char* Name;
  std::string Text;
  const char* Error;  // after "fbtool: stdin: "
};

// GoogleTest finds this by argument lookup and shows the case's name in place of the struct's raw
// bytes.
void PrintTo(const BadCsv& b, std::ostream* os) { *os << b.Name; }

const std::string Head = "no,product,amount,count,tag\n";

const BadCsv BadCsvs[] = {
    {"OtherHeader", "no,product\n", "line 1: the header row is not [ref,]no,product,amount,count,tag"},
    {"FieldMissing", Head + "1,a,1,1\n", "line 2: 4 fields where the header row has 5"},
    {"NotInTheCodePage", Head + "1,\xe2\x86\x92,1,1,\n", "line 2: product: the text holds a character Windows-1252 has not"},
    {"NotUtf8", Head + "1,\xe9,1,1,\n", "line 2: product: the text is not UTF-8"},
    {"TextTooLong", Head + "1234567,a,1,1,\n", "line 2: no: 7 characters do not fit in 6 bytes"},
    {"IntTooLarge", Head + "1,a,1,32768,\n", "line 2: count: \"32768\" is no integer of 2 bytes"},
    {"NotDecimal", Head + "1,a,1x,1,\n", "line 2: amount: \"1x\" is no decimal number"},
    {"DuplicateKey", Head + "1,a,1,1,\n2,b,1,1,\n1,c,1,1,\n",
     "line 4: the key \"1\" of index 1 is line 2's too, and the index takes no duplicates"},
    {"QuoteNotClosed", Head + "1,\"a,1,1,\n", "line 2: a quoted field is not closed"},
    {"RefTwice", "ref," + Head + "3,1,a,1,1,\n3,2,a,1,1,\n", "line 3: record 3 is given twice"},
};

class CsvRefusalTest : public EngineTest, public ::testing::WithParamInterface<BadCsv> {};

// A refusal must come before the data file is made, even where the fault shows only in a later
// row, as in DuplicateKey, whose first two rows are good.
TEST_P(CsvRefusalTest, NamesTheLineAndMakesNothing) {
  ToolResult r = Load("NEW", GetParam().Text);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, std::string("fbtool: stdin: ") + GetParam().Error + "\n");
  EXPECT_FALSE(std::filesystem::exists("NEW.DAT"));
}

// The name becomes part of the test's name, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CsvRefusalTest, ::testing::ValuesIn(BadCsvs),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tamblin::test
