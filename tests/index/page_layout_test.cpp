// The page length a header stores, and the bytes of a page that carry no meaning.
#include <gtest/gtest.h>

#include <cstring>

#include "index/index_page.h"

namespace tamblin::test {
namespace {

TEST(PageLayout, KeyLengthOfEveryPageLength) {
  for (int length = 1; length <= MaxKeyLen; ++length) {
    int back = 0;
    ASSERT_EQ(KeyLengthOfPage(PageLength(length), back), NoError) << "key length " << length;
    EXPECT_EQ(back, length);
  }
}

TEST(PageLayout, PageLengthsThatFitNoKeyLength) {
  struct Case {
    std::int64_t PageLength;
    ErrorCode Expected;
  } cases[] = {
      {875, PageSizeIncompatible},           // not whole items
      {873, PageSizeIncompatible},
      {0, PageSizeIncompatible},
      {PageLength(31), MaxKeyLengthTooSmall},  // 2486: whole items of a key too long to hold
      {PageLength(0), MaxKeyLengthTooSmall},   // items of no key text at all
      {6, MaxKeyLengthTooSmall},               // a page header and no item
      {6 - PageSize, MaxKeyLengthTooSmall},    // negative, but a multiple of the page size
      {-1, PageSizeIncompatible},
      {std::int64_t{INT32_MIN}, PageSizeIncompatible},
      {std::int64_t{INT32_MAX}, PageSizeIncompatible},
  };
  for (const Case& c : cases) {
    int keyLength = -7;
    EXPECT_EQ(KeyLengthOfPage(c.PageLength, keyLength), c.Expected) << "page length " << c.PageLength;
    EXPECT_EQ(keyLength, -7) << "page length " << c.PageLength;  // left alone on a refusal
  }
}

// The text behind a short key is written as zeros whatever the buffer held before, so a page
// that is written again after its items changed leaves no old key bytes behind.
TEST(PageLayout, KeyPaddingIsWrittenAsZeros) {
  IndexPage page;
  page.ItemCount = 2;
  page.Items[1].Key = KeyString("ab");
  page.Items[2].Key = KeyString("");
  constexpr int keyLength = 7;
  std::uint8_t disk[MaxPageBytes];
  std::memset(disk, 0xEE, sizeof disk);
  std::int32_t used = CompactPage(page, keyLength, disk);
  ASSERT_EQ(used, UsedPageBytes(2, keyLength));
  const std::uint8_t* item1 = disk + PageHeader::EncodedLength;
  const std::uint8_t* item2 = item1 + ItemLength(keyLength);
  EXPECT_EQ(item1[PageItem::KeyTextAt + 1], 'b');
  for (int i = 2; i < keyLength; ++i) EXPECT_EQ(item1[PageItem::KeyTextAt + i], 0) << "item 1 byte " << i;
  for (int i = 0; i < keyLength; ++i) EXPECT_EQ(item2[PageItem::KeyTextAt + i], 0) << "item 2 byte " << i;
  EXPECT_EQ(disk[used], 0xEE);  // nothing past the meaningful part
}

}  // namespace
}  // namespace tamblin::test
