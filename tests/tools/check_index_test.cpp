// fbtool check --index K=KEY: index K against the keys its records give.
#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

TEST_F(EngineTest, CheckIndexFindsKeysTheirRecordsDoNotGive) {
  MakeKeyedFileblock("CUST", 150, 40);
  ToolResult sound = RunFbtool({"check", "CUST", "--index", "1=5=4:5"});
  EXPECT_EQ(sound.Status, 0) << sound.Out << sound.Err;
  EXPECT_EQ(sound.Out, "ok\n");

  // Record 60's bytes change under its key; a record is added without one; a record deleted
  // keeps no key behind.
  Fileblock fb = nullptr;
  OpenFileblock(fb, "CUST", false, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  auto changed = Record(FixtureRecordLength, "X0059");
  PutRecord(fb, 60, changed.data());
  auto loose = Record(FixtureRecordLength, "LOOSE");
  RecordRef ref = 0;
  AddRecord(fb, ref, loose.data());
  ASSERT_TRUE(EngineOk) << EngineError;
  CloseFileblock(fb);

  ToolResult r = RunFbtool({"check", "CUST", "--index", "1=5=4:5"});
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(r.Out,
            "index 1: record 60 has the key \"K0059\" but its record gives \"X0059\"\n"
            "index 1: record " + std::to_string(ref) + " has no key; its record gives \"LOOSE\"\n");
  // Without --index the structure alone is sound.
  EXPECT_EQ(RunFbtool({"check", "CUST"}).Out, "ok\n");
}

TEST_F(EngineTest, CheckIndexRefusesAKeyThatIsNotTheIndexs) {
  MakeKeyedFileblock("CUST", 10);
  struct Case {
    const char* Option;
    const char* Reason;
  } cases[] = {
      {"1=6=4:6", "CUST: index 1 has keys of 5 bytes, --index describes 6"},
      {"1=5d=4:5", "CUST: index 1 has keys of 5 bytes, --index describes 5 with duplicates"},
      {"2=5=4:5", "CUST: index 2: the Fileblock has 1 index"},
      {"1=5=38:5", "CUST: --index 1: the key reaches beyond the record of 40 bytes"},
      {"x=5=4:5", "--index takes K=KEYLEN[d]=OFFSET:LENGTH[:z] with K in 1..100, not \"x=5=4:5\""},
  };
  for (const Case& c : cases) {
    ToolResult r = RunFbtool({"check", "CUST", "--index", c.Option});
    EXPECT_EQ(r.Status, 2) << c.Option;
    EXPECT_EQ(r.Out, "") << c.Option;
    EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')), std::string("fbtool: ") + c.Reason) << c.Option;
  }
}

}  // namespace
}  // namespace tamblin::test
