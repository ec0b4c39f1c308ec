// Records read through the data file's mapping: what was written is what is read, while the
// file grows past the mapping's reserve, and a mapping that fails or a file cut by someone
// else ends in the ordinary read results.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/fileblock.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

constexpr std::int32_t Length = 104;

class MappedRecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("MAP", Length);
  }
  void TearDown() override {
    if (fb_) CloseFileblock(fb_);
    EngineTest::TearDown();
  }
  std::string Get(RecordRef ref) {
    std::vector<std::uint8_t> r(Length);
    GetRecord(fb_, ref, r.data());
    EXPECT_TRUE(EngineOk) << ref << ": " << EngineError;
    return std::string(r.begin() + 4, r.end()).c_str();
  }
  RecordRef Add(const std::string& text) {
    auto r = Record(Length, text);
    RecordRef ref = 0;
    AddRecord(fb_, ref, r.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    return ref;
  }
  Fileblock fb_ = nullptr;
};

TEST_F(MappedRecordsTest, ReadsSeeEveryWriteWhileTheFileGrows) {
  // 30,000 records are about 3 MiB, past the first reserve of the mapping.
  for (int i = 1; i <= 30000; ++i) {
    ASSERT_EQ(Add("r" + std::to_string(i)), i);
    ASSERT_EQ(Get(i), "r" + std::to_string(i));
    if (i % 97 == 0) {
      auto r = Record(Length, "p" + std::to_string(i / 2));
      PutRecord(fb_, i / 2, r.data());
      ASSERT_TRUE(EngineOk);
      ASSERT_EQ(Get(i / 2), "p" + std::to_string(i / 2));
    }
  }
  DeleteRecord(fb_, 20000);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(Add("again"), 20000);  // its chain link was read through the mapping
  EXPECT_EQ(Get(20000), "again");
  std::vector<std::uint8_t> r(Length);
  GetRecord(fb_, 30001, r.data());
  EXPECT_EQ(EngineError, 10135);  // past SlotCount, as before
}

TEST_F(MappedRecordsTest, ARefusedMappingReadsWithSystemCalls) {
  Add("one");
  Add("two");
  CloseFileblock(fb_);
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  faults.Fail(platform::FileCall::Map, 1, platform::AccessDenied).Sticky();
  OpenFileblock(fb_, "MAP", false, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Get(2), "two");
  EXPECT_EQ(Get(1), "one");
  EXPECT_EQ(faults.Calls(platform::FileCall::Map), 1u);  // refused once, not asked again
  CloseFileblock(fb_);
  fb_ = nullptr;
  platform::SetFileServices(nullptr);
}

TEST_F(MappedRecordsTest, AFileCutByAnotherProgramGivesTheReadError) {
  for (int i = 1; i <= 200; ++i) Add("r" + std::to_string(i));
  EXPECT_EQ(Get(150), "r150");  // the mapping is in place
  std::filesystem::resize_file(dir_ / "MAP.DAT", 2 * Length);
  std::vector<std::uint8_t> r(Length);
  GetRecord(fb_, 150, r.data());  // beyond the page that is left
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, 10070);
}

}  // namespace
}  // namespace tamblin::test
