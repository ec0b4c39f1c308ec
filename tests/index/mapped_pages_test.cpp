// Searches that read index pages in place in the index file's mapping: clean pages come from
// the mapping and load nothing into the page buffer, pages the buffer holds changed come from
// the buffer, the mapping follows the file as it grows, and a damaged page, a file cut by
// another program or a refused mapping end as the buffer's reads end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/fileblock.h"
#include "index/keys.h"
#include "index/page_buffer.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

KeyString KeyOf(int i) {
  char text[24];
  std::snprintf(text, sizeof text, "key%013d", i);
  return KeyString(text);
}

// A Fileblock with index 1 (key length 16) holding keys 1..count, each naming record i; the
// page buffer holds 8 pages, far fewer than the index has.
class MappedPagesTest : public EngineTest {
 protected:
  MappedPagesTest() : EngineTest(8) {}
  void TearDown() override {
    if (fb_ && IsOpenFileblock(fb_)) CloseFileblock(fb_);
    EngineTest::TearDown();
  }
  void Build(int count, int records = 0) {
    fb_ = MakeAndOpen("MAPIX", 24, {16});
    AddBlankRecords(fb_, records ? records : count);
    AddKeys(1, count);
    Reopen(fb_, "MAPIX");  // nothing buffered
  }
  void AddKeys(int from, int to) {
    for (int i = from; i <= to; ++i) {
      AddKey(fb_, 1, i, KeyOf(i));
      ASSERT_TRUE(EngineOk) << i << ": " << EngineError;
    }
  }
  // FindKeyAndRef (exact) of key i: its reference, or 0 with the error.
  RecordRef Find(int i) {
    KeyString key = KeyOf(i);
    RecordRef ref = i;
    FindKeyAndRef(fb_, 1, ref, key, 0);
    return EngineOk ? ref : 0;
  }
  std::int32_t RootPosition() {
    return PagePosition(*fb_, 1, fb_->Section(1).RootPage);
  }
  Fileblock fb_ = nullptr;
};

TEST_F(MappedPagesTest, CleanPagesComeFromTheMappingAndChangedOnesFromTheBuffer) {
  Build(3000);
  for (int i = 1; i <= 3000; i += 7) ASSERT_EQ(Find(i), i) << EngineError;
  auto entries = IndexEntries(fb_, 1);
  ASSERT_EQ(entries.size(), 3000u);
  EXPECT_EQ(entries[1234].first, KeyOf(1235).Str());
  EXPECT_EQ(BufferedPages(fb_), 0);  // read in place, nothing loaded

  // Without the switch (another program may change the file) the buffer serves every page.
  fb_->MapIndexPages = false;
  ASSERT_EQ(Find(2000), 2000);
  EXPECT_GT(BufferedPages(fb_), 0);
  fb_->MapIndexPages = true;

  // Changes not yet written back are seen: the file still lacks the new key and holds the
  // deleted one.
  AddKey(fb_, 1, 3000, KeyOf(3001));
  DeleteKey(fb_, 1, 17, KeyOf(17));
  ASSERT_TRUE(EngineOk);
  ASSERT_GT(fb_->ChangedPages, 0);
  EXPECT_EQ(Find(3001), 3000);
  EXPECT_EQ(Find(17), 0);
  EXPECT_EQ(EngineError, 10270);
  entries = IndexEntries(fb_, 1);
  ASSERT_EQ(entries.size(), 3000u);
  EXPECT_EQ(entries.back().first, KeyOf(3001).Str());
  EXPECT_EQ(entries[16].first, KeyOf(18).Str());
  FlushFileblock(fb_);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(fb_->ChangedPages, 0);
  EXPECT_EQ(Find(3001), 3000);
}

TEST_F(MappedPagesTest, TheMappingFollowsTheFileAsItGrows) {
  Build(100, 100000);
  ASSERT_EQ(Find(50), 50);
  const std::int64_t reserved = fb_->IndexFile.View.Reserved;
  ASSERT_GT(reserved, 0);  // mapped
  AddKeys(101, 100000);    // over 1,600 pages of 1,556 bytes, past the first reserve
  FlushFileblock(fb_);
  ASSERT_TRUE(EngineOk);
  const std::int64_t size = FileLength((dir_ / "MAPIX.IX").string());
  ASSERT_GT(size, reserved);
  for (int i = 1; i <= 100000; i += 3) ASSERT_EQ(Find(i), i) << i << ": " << EngineError;
  EXPECT_GE(fb_->IndexFile.View.Valid, size);  // the grown file is read in place
}

TEST_F(MappedPagesTest, AFileCutByAnotherProgramGivesTheReadError) {
  Build(3000);
  ASSERT_EQ(Find(10), 10);  // the mapping is in place
  std::filesystem::resize_file(dir_ / "MAPIX.IX", fb_->RowLength);
  KeyString key = KeyOf(2500);
  RecordRef ref = 0;
  FindKeyAndRef(fb_, 1, ref, key, 0);  // the root lies beyond what is left
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, 10070);
}

TEST_F(MappedPagesTest, ARefusedMappingReadsThroughTheBuffer) {
  Build(3000);
  CloseFileblock(fb_);
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  faults.SetMapsInPlace(true);
  faults.Fail(platform::FileCall::Map, 1, platform::AccessDenied).Sticky();
  OpenFileblock(fb_, "MAPIX", false, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  for (int i = 1; i <= 3000; i += 11) EXPECT_EQ(Find(i), i) << EngineError;
  // Refused once for each file (the data file's at the open), not asked again.
  EXPECT_EQ(faults.Calls(platform::FileCall::Map), 2u);
  EXPECT_GT(BufferedPages(fb_), 0);
  CloseFileblock(fb_);
  fb_ = nullptr;
  platform::SetFileServices(nullptr);
}

TEST_F(MappedPagesTest, AWriteBackThatFailedLeavesThePageReadFromTheBuffer) {
  Build(20);  // one page, the root
  platform::FaultFiles faults;  // installed before the open, so that it knows the files' names
  platform::SetFileServices(&faults);
  faults.SetMapsInPlace(true);
  Reopen(fb_, "MAPIX");
  AddKey(fb_, 1, 20, KeyOf(21));
  ASSERT_TRUE(EngineOk);
  faults.Fail(platform::FileCall::Write, 1, platform::DriveNotReady);
  FlushFileblock(fb_);  // the page's write-back fails: the file keeps the page without key 21
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(Find(21), 20) << EngineError;
  EXPECT_EQ(IndexEntries(fb_, 1).size(), 21u);
  CloseFileblock(fb_);
  fb_ = nullptr;
  platform::SetFileServices(nullptr);
}

// Damage the in-place reads must refuse as the buffer's reads do: an empty page, an item count
// above 62, a key longer than the index's key length in an item the search compares.
struct Damage {
  const char* Name;
  std::int32_t At;  // offset in the page
  std::uint8_t Byte;
};

TEST_F(MappedPagesTest, DamagedPagesInTheMappingAreRefused) {
  const Damage damages[] = {
      {"empty page", 0, 0},
      {"63 items", 0, 63},
      {"key of 17 bytes",
       PageHeader::EncodedLength + 9 * ItemLength(16) + PageItem::KeyLengthAt, 17},
  };
  for (const Damage& d : damages) {
    Build(20);
    const std::int32_t at = RootPosition() + d.At;
    {
      std::fstream file(dir_ / "MAPIX.IX", std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(at);
      file.put(static_cast<char>(d.Byte));
    }
    EXPECT_EQ(Find(10), 0) << d.Name;  // the search compares item 10 first
    EXPECT_EQ(EngineError, 10170) << d.Name;
    KeyString key;
    RecordRef ref = 0;
    SearchKey(fb_, 1, ref, key);
    EXPECT_EQ(EngineError, 10170) << d.Name;
    CloseFileblock(fb_);
    fb_ = nullptr;
  }
}

}  // namespace
}  // namespace tamblin::test
