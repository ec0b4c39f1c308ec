// info --json and check --json, read back with a strict JSON reader: the figures are the
// Fileblock's, every finding comes with its kind, index, page and reference, and names with
// quotes, backslashes and bytes of no UTF-8 still make valid JSON.
#include "tools/fbtool_runner.h"
#include "tools/json_reader.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

JsonValue ReadJson(const ToolResult& r) {
  auto json = JsonReader::Read(r.Out);
  EXPECT_TRUE(json) << "not JSON: " << r.Out;
  return json.value_or(JsonValue{});
}

TEST_F(EngineTest, InfoJsonGivesTheHeaders) {
  MakeKeyedFileblock("CUST", 150, 40);
  ToolResult r = RunFbtool({"info", "CUST", "--json"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  JsonValue info = ReadJson(r);
  EXPECT_EQ(info["fileblock"].String, "CUST");
  const JsonValue& data = info["data_file"];
  EXPECT_EQ(data["name"].String, "CUST.DAT");
  EXPECT_EQ(data["size"].Number, 151.0 * FixtureRecordLength);
  EXPECT_EQ(data["record_length"].Number, 40);
  EXPECT_EQ(data["slots"].Number, 150);
  EXPECT_EQ(data["free_slots"].Number, 40);
  EXPECT_EQ(data["records_in_use"].Number, 110);
  EXPECT_EQ(data["modified_mark"].Number, 0);
  const JsonValue& indexes = info["index_file"]["indexes"];
  ASSERT_EQ(indexes.Array.size(), 1u);
  EXPECT_EQ(indexes.Array[0]["key_length"].Number, 5);
  EXPECT_EQ(indexes.Array[0]["keys"].Number, 110);
  EXPECT_EQ(indexes.Array[0]["height"].Number, 2);
  EXPECT_FALSE(indexes.Array[0]["duplicates"].Bool);
  EXPECT_EQ(info["dialog_file"]["state"].String, "absent");
  EXPECT_TRUE(info["dialog_file"]["size"].IsNull());
  EXPECT_TRUE(info["findings"].Array.empty());
}

// The leaf's first entry is made to name a free slot, and a record off the free chain gets
// a FreeLink.
TEST_F(EngineTest, CheckJsonGivesEachFindingsParts) {
  MakeKeyedFileblock("DAMAGED", 150, 40);
  auto ix = ReadBytes("DAMAGED.IX");
  auto dat = ReadBytes("DAMAGED.DAT");
  std::int32_t root = LE32(ix, 16);
  std::int32_t leaf = LE32(ix, static_cast<std::size_t>(root) * FixturePageLength + 2);
  PutLE32(ix, static_cast<std::size_t>(leaf) * FixturePageLength + 6, 5);
  PutLE32(dat, 100 * FixtureRecordLength, 7);
  WriteBytes("DAMAGED.IX", ix);
  WriteBytes("DAMAGED.DAT", dat);

  ToolResult text = RunFbtool({"check", "DAMAGED"});
  ToolResult r = RunFbtool({"check", "DAMAGED", "--json"});
  EXPECT_EQ(r.Status, 1) << r.Err;
  JsonValue check = ReadJson(r);
  EXPECT_EQ(check["status"].String, "damaged");
  EXPECT_EQ(check["exit"].Number, 1);
  EXPECT_TRUE(check["error"].IsNull());
  const auto& findings = check["findings"].Array;
  ASSERT_EQ(findings.size(), text.Lines().size()) << text.Out;
  bool entry = false, freeLink = false;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const JsonValue& f = findings[i];
    EXPECT_EQ(f["text"].String, text.Lines()[i]);
    if (f["text"].String.find("names record 5, a free slot") != std::string::npos) {
      entry = true;
      EXPECT_EQ(f["kind"].String, "index");
      EXPECT_EQ(f["index"].Number, 1);
      EXPECT_EQ(f["page"].Number, leaf);
      EXPECT_EQ(f["reference"].Number, 5);
    }
    if (f["text"].String.find("its FreeLink is 7") != std::string::npos) {
      freeLink = true;
      EXPECT_EQ(f["kind"].String, "data");
      EXPECT_TRUE(f["index"].IsNull());
      EXPECT_TRUE(f["page"].IsNull());
      EXPECT_EQ(f["reference"].Number, 100);
    }
  }
  EXPECT_TRUE(entry && freeLink) << r.Out;
}

// Not checked at all: exit 2, the reason in "error" and on stderr; the name as given comes
// back intact whatever bytes it holds.
TEST_F(EngineTest, CheckJsonOfWhatCannotBeOpened) {
  ToolResult r = RunFbtool({"check", "NOTHERE", "--json"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err, "fbtool: NOTHERE.DAT: 9903 File not found\n");
  JsonValue check = ReadJson(r);
  EXPECT_EQ(check["status"].String, "not checked");
  EXPECT_EQ(check["error"]["file"].String, "NOTHERE.DAT");
  EXPECT_EQ(check["error"]["code"].Number, 9903);
  EXPECT_EQ(check["error"]["message"].String, "File not found");

  const std::string odd = "q\"b\\\x01\xe9\xc3\xa9";  // \xe9 alone is no UTF-8; \xc3\xa9 is
  ToolResult strange = RunFbtool({"check", odd, "--json"});
  EXPECT_EQ(strange.Status, 2);
  EXPECT_EQ(ReadJson(strange)["fileblock"].String, "q\"b\\\x01\xc3\xa9\xc3\xa9");
}

}  // namespace
}  // namespace tamblin::test
