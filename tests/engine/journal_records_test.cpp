// The journal's records as types: their field tables, encoded lengths and round trips.
#include "engine/journal_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/byte_order.h"
#include "index/index_page.h"

namespace tamblin::test {
namespace {

TEST(JournalRecordsTest, AHeaderRecordIsTagSectionImageAndSlotValue) {
  HeaderRecord r;
  r.Section = 3;
  for (int i = 0; i < HeaderImageLength; ++i) r.Image[i] = static_cast<std::uint8_t>(i + 1);
  r.SlotValue = -2;
  std::uint8_t bytes[HeaderRecord::EncodedLength];
  r.EncodeTo(bytes);
  EXPECT_EQ(HeaderRecord::EncodedLength, 2 + 2 + HeaderImageLength + 4);
  EXPECT_EQ(Get16(bytes), 1000);
  EXPECT_EQ(Get16(bytes + 2), 3);
  EXPECT_EQ(std::memcmp(bytes + 4, r.Image, HeaderImageLength), 0);
  EXPECT_EQ(Get32(bytes + 30), -2);
  HeaderRecord back;
  back.DecodeFrom(bytes);
  EXPECT_EQ(back.Section, 3);
  EXPECT_EQ(std::memcmp(back.Image, r.Image, HeaderImageLength), 0);
  EXPECT_EQ(back.SlotValue, -2);
  EXPECT_FALSE(back.RelinkOnly());
  EXPECT_EQ(back.NamedSlot(), Get32(r.Image));
}

TEST(JournalRecordsTest, ARelinkRecordNamesItsSlotAndCarriesTheMark) {
  std::uint8_t image[HeaderImageLength] = {};
  Put32(image, 77);  // FreeHead of the header as it is
  HeaderRecord r = HeaderRecord::Relink(0, image, 12, 0);
  EXPECT_TRUE(r.RelinkOnly());
  EXPECT_EQ(r.NamedSlot(), 12);
  EXPECT_EQ(r.Image[RelinkMarkOffset], RelinkOnlyMark);
  EXPECT_EQ(r.SlotValue, 0);
  // Unmarked, a slot value of 0 still only relinks: no free chain holds 0.
  HeaderRecord plain;
  plain.SlotValue = 0;
  EXPECT_TRUE(plain.RelinkOnly());
}

// A page with n items and keys of length L: the record is the compact page with the key
// number over the low half of LeftmostChild, then the page number and LeftmostChild whole.
TEST(JournalRecordsTest, APageRecordsLengthFollowsItsItemsAndKeyLength) {
  struct Case {
    int items, keyLength;
  };
  for (const Case c : {Case{1, 1}, Case{31, 5}, Case{62, 30}, Case{7, 12}}) {
    SCOPED_TRACE(std::to_string(c.items) + " items, key length " + std::to_string(c.keyLength));
    IndexPage page;
    page.ItemCount = static_cast<std::uint16_t>(c.items);
    page.LeftmostChild = 0x01020304;
    for (int i = 1; i <= c.items; ++i) {
      page.Items[i].Ref = i * 3;
      page.Items[i].Child = i * 5;
      std::string text(static_cast<std::size_t>(c.keyLength > 1 ? c.keyLength - 1 : 1),
                       'a' + i % 26);
      page.Items[i].Key = KeyString(text);
    }
    std::vector<std::uint8_t> bytes(MaxPageBytes);
    PageRecord r{4, 321, c.keyLength, &page};
    std::int32_t length = r.EncodeTo(bytes.data());
    EXPECT_EQ(length, PageRecord::EncodedLength(c.items, c.keyLength));
    EXPECT_EQ(length, 14 + c.items * (c.keyLength + 9));
    EXPECT_EQ(PageRecord::RestLength(c.items, c.keyLength), length - PageRecord::HeadLength);
    EXPECT_EQ(Get16(bytes.data()), c.items);
    EXPECT_EQ(PageRecord::KeyNumberOf(bytes.data()), 4);
    EXPECT_EQ(Get16(bytes.data() + 4), 0x0102);  // the high half of LeftmostChild
    EXPECT_EQ(Get32(bytes.data() + length - 8), 321);
    EXPECT_EQ(Get32(bytes.data() + length - 4), 0x01020304);

    IndexPage decoded;
    PageRecord back;
    back.KeyLength = c.keyLength;
    back.Page = &decoded;
    ASSERT_TRUE(back.DecodeFrom(bytes.data()));
    EXPECT_EQ(back.Key, 4);
    EXPECT_EQ(back.PageNumber, 321);
    EXPECT_EQ(decoded.ItemCount, c.items);
    EXPECT_EQ(decoded.LeftmostChild, 0x01020304);
    for (int i = 1; i <= c.items; ++i) {
      EXPECT_EQ(decoded.Items[i].Ref, page.Items[i].Ref);
      EXPECT_EQ(decoded.Items[i].Child, page.Items[i].Child);
      EXPECT_EQ(decoded.Items[i].Key.Str(), page.Items[i].Key.Str());
    }
    // A key longer than the index's cannot be one of its pages.
    if (c.keyLength > 2) {
      back.KeyLength = 1;
      EXPECT_FALSE(back.DecodeFrom(bytes.data()));
    }
  }
  EXPECT_TRUE(PageRecord::IsPageTag(1));
  EXPECT_TRUE(PageRecord::IsPageTag(PageSize));
  EXPECT_FALSE(PageRecord::IsPageTag(0));
  EXPECT_FALSE(PageRecord::IsPageTag(PageSize + 1));
  EXPECT_FALSE(PageRecord::IsPageTag(HeaderRecord::Tag));
}

TEST(JournalRecordsTest, TheEndRecordIsItsTag) {
  std::uint8_t bytes[EndRecord::EncodedLength];
  EndRecord{}.EncodeTo(bytes);
  EXPECT_EQ(Get16(bytes), 2000);
}

}  // namespace
}  // namespace tamblin::test
