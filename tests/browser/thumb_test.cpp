// Thumb positions of the scroll bar and the entries they stand for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "browser_fixture.h"

namespace tamblin::test {
namespace {

using Thumb = BrowserTest;

std::string Key5(int i) { return "K" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i); }

TEST(ThumbExtensionTable, StretchGrowsAsKeysPerStepFall) {
  struct Case {
    std::int32_t keys;
    std::uint16_t e;
  } cases[] = {{1000000, 2}, {64, 2}, {63, 4}, {32, 4}, {31, 8},  {22, 8},  {21, 10},
               {13, 10},     {12, 30}, {6, 30}, {5, 62}, {3, 62}, {2, 126}};
  for (const Case& c : cases) EXPECT_EQ(ThumbExtension(63, c.keys), c.e) << c.keys;
}

TEST_F(Thumb, TenKeysSpanTheWholeRangeAndOneKeyStaysAtZero) {
  Add("A");
  BrowserData& data = Browse(3);
  std::uint16_t pos = 99;
  data.ThumbPosition(pos, 63, KeyString("A"), 1);
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(data.StatusOk);
  for (int i = 2; i <= 10; ++i) Add(std::string(1, static_cast<char>('A' + i - 1)));
  std::vector<int> shown;
  for (int i = 1; i <= 10; ++i) {
    data.ThumbPosition(pos, 63, KeyString(std::string(1, static_cast<char>('A' + i - 1))), i);
    shown.push_back(pos);
  }
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(shown.back(), 63);
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]) << i;
}

// The thumb dropped anywhere lands on the entry whose own thumb position is nearest, so the
// thumb stays where it was left.
TEST_F(Thumb, KeyForThumbFindsTheEntryShownNearestToTheDrop) {
  for (int n : {10, 40, 2000}) {
    if (fb_ != nullptr) CloseFileblock(fb_);
    fb_ = MakeAndOpen("THUMB" + std::to_string(n), BrowseRecordLength, {10}, {true});
    for (int i = 1; i <= n; ++i) Add(Key5(i));
    BrowserData& data = Browse(3);
    std::vector<int> shown(static_cast<std::size_t>(n + 1));
    for (int i = 1; i <= n; ++i) {
      std::uint16_t pos = 0;
      data.ThumbPosition(pos, 63, KeyString(Key5(i)), i);
      shown[static_cast<std::size_t>(i)] = pos;
    }
    for (std::uint16_t drop = 0; drop <= 63; ++drop) {
      KeyString key;
      RecordRef ref = 0;
      data.KeyForThumb(drop, 63, key, ref);
      ASSERT_TRUE(data.StatusOk) << n << " " << drop;
      ASSERT_GE(ref, 1) << n << " " << drop;
      int best = 1000;
      for (int i = 1; i <= n; ++i) best = std::min(best, std::abs(shown[static_cast<std::size_t>(i)] - drop));
      // With more keys than steps the bisection asks whole positions only, so an entry
      // shown one step away may win over one that lies between two asked positions.
      int slack = n > 63 ? 1 : 0;
      EXPECT_LE(std::abs(shown[static_cast<std::size_t>(ref)] - drop), best + slack)
          << n << " keys, dropped at " << drop << ", landed on " << key.Str();
      if (drop == 0) {
        EXPECT_EQ(ref, 1);
      }
      if (drop == 63) {
        EXPECT_EQ(ref, n);
      }
    }
  }
}

TEST_F(Thumb, TheEndsOutsideTheRangeFindNothing) {
  AddNumbered(20);
  BrowserData& data = Browse(3, "K005", "K009");
  KeyString key("x");
  RecordRef ref = 5;
  data.KeyForThumb(0, 63, key, ref);  // the first entry of the index is out of range
  EXPECT_FALSE(data.StatusOk);
  EXPECT_TRUE(key.Empty());
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(view_.reported, (std::vector<BrowserStatus>{BrowseNothing}));
}

TEST_F(Thumb, AnEmptyIndexKeepsTheThumbAtZero) {
  BrowserData& data = Browse(3);
  std::uint16_t pos = 5;
  data.ThumbPosition(pos, 63, KeyString(), 0);
  EXPECT_EQ(pos, 0);
  KeyString key;
  RecordRef ref = 0;
  data.KeyForThumb(30, 63, key, ref);
  EXPECT_EQ(ref, 0);
}

}  // namespace
}  // namespace tamblin::test
