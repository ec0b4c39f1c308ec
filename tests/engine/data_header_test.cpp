// The data header and the header image: every field at its offset, and back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/data_header.h"
#include "index/index_header.h"

namespace tamblin::test {
namespace {

// A Fileblock record with its section table, built by hand: no file is touched.
struct RecordWithSections {
  SectionDescriptor Data, Index;
  // The table points at the two members of this same object, so a copy would still point at the
  // sections of the original; the tests build each record in place.
  SectionDescriptor* Table[2] = {&Data, &Index};
  FileblockRecord Record;

  RecordWithSections() {
    Record.Sections = Table;
    // One index means two entries in the table: section 0 is the data section, section 1 the
    // index.
    Record.IndexCount = 1;
    // Four different bytes, so a wrong byte order cannot pass: the low byte 04 comes first in the
    // encoding.
    Data.FreeHead = 0x01020304;
    Data.FreeCount = 7;
    Data.SlotCount = -2;  // any bit pattern goes through unchanged
    Data.SlotLength = 0x0000ABCD;
    Index.FreeHead = -1;
    Index.FreeCount = 2;
    Index.SlotCount = 0x00112233;
    Index.SlotLength = 874;
    Index.RootPage = 5;
    Index.AllowDuplicates = true;
    Index.KeyCount = 0x7FFFFFFF;
  }
};

// Five fields of four bytes make 20; the modified mark that follows them is left out, and each
// test adds it with With().
const std::vector<std::uint8_t> DataBytes = {
    0x04, 0x03, 0x02, 0x01,  // FreeHead
    0x07, 0x00, 0x00, 0x00,  // FreeCount
    0xFE, 0xFF, 0xFF, 0xFF,  // SlotCount
    0xCD, 0xAB, 0x00, 0x00,  // RecordLength
    0x01, 0x00, 0x00, 0x00,  // IndexCount, 32 bits
};
// Five 32-bit fields and two single bytes put KeyCount at offset 22, so it is not aligned on four;
// the whole header is 26 bytes.
const std::vector<std::uint8_t> IndexBytes = {
    0xFF, 0xFF, 0xFF, 0xFF,  // FreeHead
    0x02, 0x00, 0x00, 0x00,  // FreeCount
    0x33, 0x22, 0x11, 0x00,  // SlotCount
    0x6A, 0x03, 0x00, 0x00,  // PageLength
    0x05, 0x00, 0x00, 0x00,  // RootPage
    0x01,                    // AllowDuplicates
    0x00,                    // reserved
    0xFF, 0xFF, 0xFF, 0x7F,  // KeyCount
};

// Takes the bytes by value, so the shared constants stay unchanged and calls can be nested.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> bytes, std::uint8_t last) {
  bytes.push_back(last);
  return bytes;
}

TEST(DataHeader, EachFieldAtItsOffset) {
  RecordWithSections r;
  for (std::uint8_t mark : {DataHeader::ModifiedMarkClear, DataHeader::ModifiedMarkSet}) {
    // One byte more than the encoding needs: the last 0xEE must survive, which shows that nothing
    // is written past the end.
    std::vector<std::uint8_t> out(DataHeader::EncodedLength + 1, 0xEE);
    DataHeader::Of(r.Record, mark).EncodeTo(out.data());
    EXPECT_EQ(out, With(With(DataBytes, mark), 0xEE)) << "mark " << int{mark};  // 21 bytes, no more

    DataHeader back;
    back.DecodeFrom(out.data());
    SectionDescriptor d;
    back.ApplyTo(d);
    EXPECT_EQ(d.FreeHead, r.Data.FreeHead);
    EXPECT_EQ(d.FreeCount, r.Data.FreeCount);
    EXPECT_EQ(d.SlotCount, r.Data.SlotCount);
    EXPECT_EQ(d.SlotLength, r.Data.SlotLength);
    EXPECT_EQ(back.IndexCount, 1);
    EXPECT_EQ(back.ModifiedMark, mark);
  }
}

TEST(DataHeader, IndexCountIsReadFromItsLowByteAlone) {
  std::vector<std::uint8_t> bytes = With(DataBytes, 0);
  bytes[DataHeader::IndexCountAt] = 3;
  // A full 32-bit read would give 0xA5A5A503 instead of 3.
  for (int i = 1; i < Fixed32Length; ++i) bytes[DataHeader::IndexCountAt + i] = 0xA5;
  SectionDescriptor d;
  EXPECT_EQ(DecodeDataHeader(bytes.data(), d), 3);
  EXPECT_EQ(d.SlotLength, 0xABCD);
}

TEST(HeaderImage, DataSectionIsTheHeaderWithTheMarkClearThenZeros) {
  RecordWithSections r;
  r.Record.RebuildNeeded = true;  // the file's header carries the mark then; the image never does
  std::uint8_t image[HeaderImageLength];
  // Filled with a value other than zero, so the zeros expected at the end must have been written
  // by the encoder.
  std::memset(image, 0xEE, sizeof image);
  EncodeHeaderImage(r.Record, 0, image);
  std::vector<std::uint8_t> expected = With(DataBytes, 0);
  // The 21 bytes of header and mark are padded with zeros to the length of the image.
  expected.resize(HeaderImageLength, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(image, image + HeaderImageLength), expected);
}

TEST(HeaderImage, IndexSectionIsItsIndexHeader) {
  RecordWithSections r;
  std::uint8_t image[HeaderImageLength];
  std::memset(image, 0xEE, sizeof image);
  EncodeHeaderImage(r.Record, 1, image);
  EXPECT_EQ(std::vector<std::uint8_t>(image, image + HeaderImageLength), IndexBytes);
}

TEST(IndexHeader, EachFieldAtItsOffsetAndTheReservedByteIgnored) {
  RecordWithSections r;
  std::vector<std::uint8_t> out(IndexHeader::EncodedLength, 0xEE);
  EncodeIndexHeader(r.Index, out.data());
  EXPECT_EQ(out, IndexBytes);

  out[IndexHeader::ReservedAt] = 0x5A;  // the journal marks its images there
  SectionDescriptor s;
  // Set before decoding, so that a decoder which overwrote or cleared them would be noticed.
  s.KeyLength = 5;
  s.SectionOffset = 1184;
  DecodeIndexHeader(out.data(), s);
  EXPECT_EQ(s.FreeHead, -1);
  EXPECT_EQ(s.FreeCount, 2);
  EXPECT_EQ(s.SlotCount, 0x00112233);
  EXPECT_EQ(s.SlotLength, 874);
  EXPECT_EQ(s.RootPage, 5);
  EXPECT_TRUE(s.AllowDuplicates);
  EXPECT_EQ(s.KeyCount, 0x7FFFFFFF);
  EXPECT_EQ(s.KeyLength, 5);          // what the header does not hold stays
  EXPECT_EQ(s.SectionOffset, 1184);

  std::uint8_t again[IndexHeader::EncodedLength];
  EncodeIndexHeader(s, again);
  // The 0x5A read above is not kept in the descriptor, so encoding it again writes 0 there.
  EXPECT_EQ(again[IndexHeader::ReservedAt], 0);
}

// The expected lengths fit 4 + (indexes + 1) / 8 in whole division: 6 indexes still give 4, 7 give
// 5, and 100 give 4 + 12 = 16.
TEST(DialogFile, NetworkShapeLength) {
  struct Case {
    int Indexes;
    std::int32_t Length;
  } cases[] = {{0, 4}, {6, 4}, {7, 5}, {15, 6}, {100, 16}};
  for (const Case& c : cases) EXPECT_EQ(NetworkDialogLength(c.Indexes), c.Length) << c.Indexes << " indexes";
}

}  // namespace
}  // namespace tamblin::test
