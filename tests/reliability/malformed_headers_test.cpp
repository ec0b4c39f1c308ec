// Headers whose counts put slots beyond the files' 32-bit positions: the open, the journal
// replay and the record operations refuse them with a code instead of computing wild positions
// or walking for ever.
#include <gtest/gtest.h>

#include "engine/byte_order.h"
#include "engine/fileblock.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

constexpr std::int32_t Len = 24;

class MalformedHeaderTest : public EngineTest {
 protected:
  // A closed Fileblock "BAD" with one index (key length 4) holding three keys.
  void MakeBad() {
    Fileblock fb = MakeAndOpen("BAD", Len, {4});
    for (int i = 1; i <= 3; ++i) {
      auto r = Record(Len, "r" + std::to_string(i));
      RecordRef ref = 0;
      AddRecord(fb, ref, r.data());
      AddKey(fb, 1, ref, KeyString("k" + std::to_string(i)));
    }
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  static void Patch32(const std::string& file, std::size_t at, std::int32_t value) {
    auto bytes = ReadBytes(file);
    Put32(&bytes[at], value);
    WriteBytes(file, bytes);
  }
};

TEST_F(MalformedHeaderTest, CountsBeyondTheFilePositionsFailTheOpen) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t at;
    std::int32_t value;
  } cases[] = {
      {"data SlotCount", "BAD.DAT", 8, 0x7FFFFFF0},
      {"data SlotCount just beyond", "BAD.DAT", 8, (std::int32_t{0x7FFFFFFF} / Len)},
      {"index SlotCount", "BAD.IX", 8, 0x7FFFFFF0},
      {"index SlotCount of many rows", "BAD.IX", 8, 0x7FFFFFFF / 800},  // rows of 812 bytes
  };
  for (const Case& c : cases) {
    MakeBad();
    Patch32(c.file, c.at, c.value);
    for (bool readOnly : {true, false}) {
      Fileblock fb = nullptr;
      OpenFileblock(fb, "BAD", readOnly, false, false, false);
      EXPECT_EQ(EngineError, 10010) << c.what;
      EXPECT_EQ(fb, nullptr);
      EXPECT_EQ(OpenList, nullptr);
    }
  }
  // The largest count whose slots all fit in the positions is refused as well: the data file
  // does not hold those slots.
  MakeBad();
  Patch32("BAD.DAT", 8, std::int32_t{0x7FFFFFFF} / Len - 1);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "BAD", true, false, false, false);
  EXPECT_EQ(EngineError, 10010);
}

// A data header that disagrees with the data file's length is refused before anything is
// written through it; a half-written slot after the last one is what a failed append leaves.
TEST_F(MalformedHeaderTest, AHeaderThatDisagreesWithTheFileLengthFailsTheOpen) {
  struct Case {
    const char* what;
    std::int32_t recordLength, slotCount;
    std::int64_t fileLength;  // -1: as made
    bool opens;
  } cases[] = {
      {"as made", Len, 3, -1, true},
      {"a half-written slot after the last", Len, 3, 4 * Len + 7, true},
      {"whole slots after the last (an undone append)", Len, 3, 6 * Len, true},
      {"cut short", Len, 3, 3 * Len, false},
      {"cut inside the last slot", Len, 3, 4 * Len - 1, false},
      {"another record length", 2 * Len, 3, -1, false},
      {"a shorter record length, whole slots and a part beyond", Len - 2, 2, -1, false},
  };
  for (const Case& c : cases) {
    MakeBad();
    Patch32("BAD.DAT", 12, c.recordLength);
    Patch32("BAD.DAT", 8, c.slotCount);
    if (c.fileLength >= 0) {
      auto bytes = ReadBytes("BAD.DAT");
      bytes.resize(static_cast<std::size_t>(c.fileLength), 0);
      WriteBytes("BAD.DAT", bytes);
    }
    for (bool saveMode : {false, true}) {
      Fileblock fb = nullptr;
      OpenFileblock(fb, "BAD", false, false, saveMode, false);
      if (c.opens) EXPECT_TRUE(EngineOk) << c.what << ": " << EngineError;
      else EXPECT_EQ(EngineError, 10010) << c.what;
      if (fb) CloseFileblock(fb);
    }
  }
}

// Counts a damaged header put at the end of their range are refused, not carried past it.
TEST_F(MalformedHeaderTest, CountsAtTheirLimitAreNotCarriedPastIt) {
  MakeBad();
  Patch32("BAD.DAT", 4, 0x7FFFFFFF);  // FreeCount
  Patch32("BAD.IX", 22, 0x7FFFFFFF);  // KeyCount of index 1
  Fileblock fb = nullptr;
  OpenFileblock(fb, "BAD", false, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  DeleteRecord(fb, 2);
  EXPECT_EQ(EngineError, 10170);
  AddKey(fb, 1, 3, KeyString("k9"));
  EXPECT_EQ(EngineError, 10170);
  EXPECT_EQ(fb->Section(0).FreeCount, 0x7FFFFFFF);
  EXPECT_EQ(fb->Section(1).KeyCount, 0x7FFFFFFF);
  DiscardFileblock(fb);
}

TEST_F(MalformedHeaderTest, RecordsOutsideTheFilePositionsAreNotRead) {
  MakeBad();
  Fileblock fb = nullptr;
  OpenFileblock(fb, "BAD", false, false, false, false);
  ASSERT_TRUE(EngineOk);
  std::vector<std::uint8_t> buffer(Len);
  // Numbers beyond SlotCount, reachable or not, and below 1 are refused before any read.
  for (RecordRef ref : {0x7FFFFFFF, 0x7FFFFFFF / Len + 1, 0x7FFFFFFF / Len - 1, -1, -0x7FFFFFFF}) {
    GetRecord(fb, ref, buffer.data());
    EXPECT_EQ(EngineError, 10135) << ref;
  }
  CloseFileblock(fb);
}

TEST_F(MalformedHeaderTest, AFileDoesNotGrowPastTheLastPosition) {
  // Slots of a million bytes: slot 2146 is the last that ends within 2^31 bytes.
  constexpr std::int32_t Big = 1000000;
  Fileblock fb = MakeAndOpen("HUGE", Big);
  fb->Section(0).SlotCount = 2145;
  std::vector<std::uint8_t> record(Big, 0);
  RecordRef ref = 0;
  AddRecord(fb, ref, record.data());
  EXPECT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(ref, 2146);
  AddRecord(fb, ref, record.data());
  EXPECT_EQ(EngineError, 10415);
  EXPECT_EQ(fb->Section(0).SlotCount, 2146);
  EXPECT_EQ(UsedRecords(fb), 2146);
  CloseFileblock(fb);
}

TEST_F(MalformedHeaderTest, AFreeChainLongerThanItsCountIsNotUsed) {
  // Record 2 is free (link -1), but the header counts no free slot: a chain that runs on past
  // its count loops or is damaged, and taking from it could hand a slot out twice.
  MakeBad();
  Fileblock fb = nullptr;
  OpenFileblock(fb, "BAD", false, false, false, false);
  DeleteRecord(fb, 2);
  ASSERT_TRUE(EngineOk);
  fb->Section(0).FreeCount = 0;
  auto r = Record(Len, "new");
  RecordRef ref = 0;
  AddRecord(fb, ref, r.data());
  EXPECT_EQ(EngineError, 10170);
  EXPECT_EQ(fb->Section(0).FreeHead, 2);
  fb->Section(0).FreeCount = 1;
  CloseFileblock(fb);
}

TEST_F(MalformedHeaderTest, AVariableRecordWhoseSectionsLoopEndsInAnError) {
  // Sections of no data bytes, linked 1 -> 2 -> 3 -> 2, in a data file whose header claims
  // far more slots than it holds: the loop is found, not walked until the claimed count.
  Fileblock fb = MakeAndOpen("LOOP", Len);
  const RecordRef next[] = {2, 3, 2};
  for (RecordRef n : next) {
    auto r = Record(Len, "");
    Put32(&r[Len - 4], n);
    RecordRef ref = 0;
    AddRecord(fb, ref, r.data());
  }
  fb->Section(0).SlotCount = 50'000'000;
  std::uint8_t buffer[100];
  std::uint16_t length = sizeof buffer;
  GetVariableRecord(fb, 1, buffer, length);
  EXPECT_EQ(EngineError, 10170);
  EXPECT_EQ(length, 0);
  fb->Section(0).SlotCount = 3;
  CloseFileblock(fb);
}

TEST_F(MalformedHeaderTest, AJournalImageBeyondThePositionsFailsTheRepair) {
  MakeBad();
  std::vector<std::uint8_t> dia(35, 0);
  Put16(&dia[1], 1000);
  Put16(&dia[3], 0);
  Put32(&dia[5], -1);          // FreeHead
  Put32(&dia[9], 0);           // FreeCount
  Put32(&dia[13], 0x7FFFFFF0); // SlotCount
  Put32(&dia[17], Len);
  dia[21] = 1;                 // IndexCount
  Put32(&dia[31], -2);
  WriteBytes("BAD.DIA", dia);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "BAD", false, false, true, false);
  EXPECT_EQ(EngineError, 10180);
  EXPECT_EQ(fb, nullptr);
}

}  // namespace
}  // namespace tamblin::test
