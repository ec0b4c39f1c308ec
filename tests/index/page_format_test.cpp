// Key order and the page's disk and journal forms.
#include <gtest/gtest.h>

#include "engine/byte_order.h"
#include "index/index_page.h"

namespace tamblin::test {
namespace {

// Going through std::string keeps zero bytes and values above 0x7F, which a plain C string literal
// would cut short or misread.
KeyString Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return KeyString(s);
}

TEST(CompareKeys, Order) {
  struct Case {
    KeyString a, b;
    RecordRef ra, rb;
    bool dups;
    int expect;
  } cases[] = {
      {"B", "a", 0, 0, false, -1},                  // no case folding
      {"AB", "ABC", 0, 0, false, -1},               // the shorter first
      {"ABC", "ABD", 0, 0, false, -1},
      {Bytes({0x80}), Bytes({0x7F}), 0, 0, false, 1},  // bytes compare unsigned
      {"", Bytes({0x00}), 0, 0, false, -1},        // the empty key first
      {"A", "A", 7, 12, true, -1},                  // duplicates by reference
      {"A", "A", 7, 12, false, 0},                  // without duplicates equal
      {"A", "A", -5, 3, true, -1},                  // references as signed numbers
      {"A", "A", 0, 1, true, -1},
  };
  // Each pair is compared both ways round, with the references swapped along with the keys, so the
  // result must be exactly -1, 0 or 1 and change sign with the order.
  for (const auto& c : cases) {
    EXPECT_EQ(CompareKeys(c.a, c.b, c.ra, c.rb, c.dups), c.expect) << c.a.Str() << " " << c.b.Str();
    EXPECT_EQ(CompareKeys(c.b, c.a, c.rb, c.ra, c.dups), -c.expect);
  }
}

TEST(KeyString, CutsToThirtyBytes) {
  KeyString k(std::string(31, 'x'));
  EXPECT_EQ(k.Length, 30);
  // The explicit length 3 carries the zero byte into the string; built from the bare literal it
  // would end after "a".
  EXPECT_EQ(KeyString(std::string("a\0b", 3)).Length, 3);
}

// Items count from 1. Ref, Child and key text differ from item to item, so a mixed-up field or
// item shows. Key lengths run from 0 to 5 (i % 6) and so fit the shortest key length used here:
// item 2 has the key "cc", item 6 an empty one. The two halves of LeftmostChild differ, so swapped
// halves show too.
IndexPage SamplePage(int items) {
  IndexPage page;
  page.ItemCount = static_cast<std::uint16_t>(items);
  page.LeftmostChild = 0x00030002;
  for (int i = 1; i <= items; ++i) {
    page.Items[i].Ref = 100 + i;
    page.Items[i].Child = 200 + i;
    page.Items[i].Key = KeyString(std::string(static_cast<std::size_t>(i % 6), static_cast<char>('a' + i % 26)));
  }
  return page;
}

TEST(PageFormat, CompactLayoutAndRoundTrip) {
  for (int keyLength : {5, 30}) {
    for (int items : {0, 1, 2, 62}) {
      IndexPage page = SamplePage(items);
      std::uint8_t disk[MaxPageBytes] = {};
      std::int32_t used = CompactPage(page, keyLength, disk);
      // Six bytes of page header, then per item 4 for Ref, 4 for Child, 1 for the length of the
      // key and the key text at full width. With key length 5, 62 items take 6 + 62 * 14 = 874
      // bytes.
      ASSERT_EQ(used, 6 + items * (keyLength + 9));
      EXPECT_EQ(Get16(disk), items);
      EXPECT_EQ(Get32(disk + 2), 0x00030002);
      if (items >= 2) {
        const std::uint8_t* item2 = disk + 6 + (keyLength + 9);
        EXPECT_EQ(Get32(item2), 102);
        EXPECT_EQ(Get32(item2 + 4), 202);
        EXPECT_EQ(item2[8], 2);
        EXPECT_EQ(item2[9], 'c');
      }
      IndexPage back;
      ASSERT_TRUE(ExpandPage(disk, keyLength, back));
      ASSERT_EQ(back.ItemCount, items);
      EXPECT_EQ(back.LeftmostChild, page.LeftmostChild);
      for (int i = 1; i <= items; ++i) {
        EXPECT_EQ(back.Items[i].Ref, page.Items[i].Ref);
        EXPECT_EQ(back.Items[i].Child, page.Items[i].Child);
        EXPECT_EQ(back.Items[i].Key, page.Items[i].Key);
      }
    }
  }
}

TEST(PageFormat, DamagedPagesAreRefused) {
  IndexPage page = SamplePage(3);
  std::uint8_t disk[MaxPageBytes] = {};
  CompactPage(page, 5, disk);
  IndexPage back;
  disk[6 + 8] = 6;  // item 1's key longer than the key length
  EXPECT_FALSE(ExpandPage(disk, 5, back));
  // Item 1's true length goes back in, so that the next refusal can come only from the item count.
  disk[6 + 8] = 1;
  Put16(disk, 63);  // more items than a page holds
  EXPECT_FALSE(ExpandPage(disk, 5, back));
}

TEST(PageFormat, JournalRecord) {
  IndexPage page = SamplePage(2);
  std::uint8_t rec[MaxPageBytes] = {};
  std::int32_t length = BuildJournalPage(page, 10, 7, 4242, rec);
  // Six bytes in front, two items of 10 + 9 bytes, then 8 bytes for the page number and the whole
  // LeftmostChild, whose low half the key number has replaced at the front.
  ASSERT_EQ(length, 14 + 2 * 19);
  EXPECT_EQ(Get16(rec), 2);                // the item count is the tag
  EXPECT_EQ(Get16(rec + 2), 7);            // key number over the low half of LeftmostChild
  EXPECT_EQ(Get16(rec + 4), 0x0003);       // high half of LeftmostChild
  EXPECT_EQ(Get32(rec + 6), 101);          // item 1 in disk form
  EXPECT_EQ(Get32(rec + 6 + 38), 4242);    // page number
  EXPECT_EQ(Get32(rec + 10 + 38), 0x00030002);
  IndexPage back;
  KeyNumber key = 0;
  std::int32_t number = 0;
  ASSERT_TRUE(ParseJournalPage(rec, 2, 10, back, key, number));
  EXPECT_EQ(key, 7);
  EXPECT_EQ(number, 4242);
  EXPECT_EQ(back.LeftmostChild, 0x00030002);
  EXPECT_EQ(back.Items[2].Key, page.Items[2].Key);
}

// Each length is the header and 62 full items, 6 + 62 * (key length + 9); for 10 that is 6 + 62 *
// 19 = 1184.
TEST(PageFormat, PageLengths) {
  EXPECT_EQ(PageLength(5), 874);
  EXPECT_EQ(PageLength(10), 1184);
  EXPECT_EQ(PageLength(20), 1804);
  EXPECT_EQ(PageLength(30), 2424);
}

}  // namespace
}  // namespace tamblin::test
