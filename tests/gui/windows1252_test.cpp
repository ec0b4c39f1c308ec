/*
 * Checks the conversion between Windows-1252 bytes and Unicode in both directions, for single
 * characters and for strings. A table pins known pairs, a round trip covers all 256 byte values,
 * and characters without a byte must make the conversion return false. The string form still fills
 * its output then, with a question mark for each such character.
 */
#include "platform/gui/windows1252.h"

#include <gtest/gtest.h>

namespace tamblin::gui {
namespace {

TEST(Windows1252Test, HighRangeMapsToItsTypographicCharacters) {
  struct Case {
    std::uint8_t byte;
    char16_t unicode;
  };
  const Case cases[] = {
      {0x41, u'A'},    {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
      {0x86, 0x2020},  {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
      {0x8C, 0x0152},  {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D},
      {0x95, 0x2022},  {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161},
      {0x9B, 0x203A},  {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xC4, 0x00C4},
      {0xDF, 0x00DF},  {0xE4, 0x00E4}, {0xFF, 0x00FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Windows1252ToUnicode(c.byte), c.unicode) << std::hex << int(c.byte);
    std::uint8_t back = 0;
    ASSERT_TRUE(UnicodeToWindows1252(c.unicode, back)) << std::hex << int(c.byte);
    EXPECT_EQ(back, c.byte);
  }
}

TEST(Windows1252Test, EveryByteSurvivesARoundTripUndefinedOnesIncluded) {
  std::string all;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = Windows1252ToQString(all);
  ASSERT_EQ(text.size(), 256);
  // Bytes without an assigned character map to the code point of the same number, such as 0x81 to
  // U+0081, which keeps the round trip complete.
  for (std::uint8_t undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
    EXPECT_EQ(text.at(undefined).unicode(), undefined);
  std::string back;
  EXPECT_TRUE(QStringToWindows1252(text, back));
  EXPECT_EQ(back, all);
}

TEST(Windows1252Test, CharactersOutsideTheCodePageAreReported) {
  std::uint8_t byte = 0;
  // Latin-1's C1 controls at positions the code page uses for other characters.
  EXPECT_FALSE(UnicodeToWindows1252(0x0080, byte));
  EXPECT_FALSE(UnicodeToWindows1252(0x009F, byte));
  EXPECT_FALSE(UnicodeToWindows1252(0x0100, byte));  // A macron
  EXPECT_FALSE(UnicodeToWindows1252(0x1F600, byte));  // outside the BMP

  std::string bytes;
  EXPECT_FALSE(QStringToWindows1252(QString::fromUtf8("Stra\u00DFe \u0141\u00F3d\u017A"), bytes));
  // The literal is split because e and d are hex digits and would otherwise be read as part of the
  // escape before them.
  EXPECT_EQ(bytes, "Stra\xDF" "e ?\xF3" "d?");
  EXPECT_TRUE(QStringToWindows1252(QString::fromUtf8("\u20AC 5 \u2013 \u00E4"), bytes));
  // The string still held the previous result, so this also shows that output is replaced, not
  // appended.
  EXPECT_EQ(bytes, "\x80 5 \x96 \xE4");
}

}  // namespace
}  // namespace tamblin::gui
