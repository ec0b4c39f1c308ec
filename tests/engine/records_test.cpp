// Records and slot allocation: the free chain, the header on disk, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/fileblock.h"
#include "engine/messages.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

// Exercises record slots and index growth through the engine's calls, then checks the results
// against the raw bytes of the files. The fixture creates a fresh CUST with 30-byte records for
// each test, and the tests add, free, rewrite or damage slots through it. Outcomes are read from
// the shared status EngineOk and EngineError, which later calls overwrite, so a check must
// directly follow its call. The last test uses a Fileblock of its own and counts file writes.
class RecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("CUST", 30);
  }
  // Failures are noted with EXPECT, since ASSERT returns without a value and compiles only in a
  // void function.
  RecordRef Add(const std::string& text) {
    auto r = Record(30, text);
    RecordRef ref = 0;
    AddRecord(fb_, ref, r.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    return ref;
  }
  std::string Get(RecordRef ref) {
    std::vector<std::uint8_t> r(30);
    GetRecord(fb_, ref, r.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    // The text starts after the 4-byte free link; c_str() cuts it at the first zero byte, dropping
    // the padding.
    return std::string(r.begin() + 4, r.end()).c_str();
  }
  Fileblock fb_ = nullptr;
};

TEST_F(RecordsTest, SlotsAreHandedOutLastFreedFirst) {
  EXPECT_EQ(Add("a"), 1);
  EXPECT_EQ(Add("b"), 2);
  EXPECT_EQ(Add("c"), 3);
  EXPECT_EQ(UsedRecords(fb_), 3);
  // Freeing 2 and then 3 makes the chain 3 -> 2, so "x" gets 3 and "y" gets 2. The chain is then
  // empty and "z" extends the file to slot 4.
  DeleteRecord(fb_, 2);
  DeleteRecord(fb_, 3);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(UsedRecords(fb_), 1);
  EXPECT_EQ(Add("x"), 3);
  EXPECT_EQ(Add("y"), 2);
  EXPECT_EQ(Add("z"), 4);
  EXPECT_EQ(Get(2), "y");
  EXPECT_EQ(Get(3), "x");
}

TEST_F(RecordsTest, HeaderOnDiskBeforeAndAfterClose) {
  Add("a");
  Add("b");
  Add("c");
  DeleteRecord(fb_, 2);
  // Before the close the header still holds the counts of the open, marked modified.
  auto before = ReadBytes("CUST.DAT");
  EXPECT_EQ(LE32(before, 0), -1);
  EXPECT_EQ(LE32(before, 8), 0);
  EXPECT_EQ(before[20], 1);
  CloseFileblock(fb_);
  ASSERT_TRUE(EngineOk);
  auto after = ReadBytes("CUST.DAT");
  // Slot n starts at byte n * 30 and the header occupies slot 0, so three records make 120 bytes.
  ASSERT_EQ(after.size(), 4u * 30);
  EXPECT_EQ(LE32(after, 0), 2);   // FreeHead
  EXPECT_EQ(LE32(after, 4), 1);   // FreeCount
  EXPECT_EQ(LE32(after, 8), 3);   // SlotCount
  EXPECT_EQ(LE32(after, 12), 30); // RecordLength
  EXPECT_EQ(after[20], 0);
  // Slot 2 was the only one freed, so it is both head and end of the chain; -1 marks the end.
  EXPECT_EQ(LE32(after, 2 * 30), -1);  // the freed slot's link
  OpenFileblock(fb_, "CUST", false, false, false, false);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(UsedRecords(fb_), 2);
  // Getting 2 rather than 4 shows that the chain was read back from the file.
  EXPECT_EQ(Add("again"), 2);
}

TEST_F(RecordsTest, Refusals) {
  // With one record SlotCount is 1, which makes 2 the first number out of range in the cases
  // below.
  Add("a");
  std::vector<std::uint8_t> r = Record(30, "x");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int16_t code;
  } cases[] = {
      {"delete 0", [&] { DeleteRecord(fb_, 0); }, 10135},
      {"delete -1", [&] { DeleteRecord(fb_, -1); }, 10135},
      {"delete SlotCount+1", [&] { DeleteRecord(fb_, 2); }, 10135},
      {"put 0", [&] { PutRecord(fb_, 0, r.data()); }, 10130},
      {"put beyond SlotCount", [&] { PutRecord(fb_, 2, r.data()); }, 10135},
      {"put negative", [&] { PutRecord(fb_, -3, r.data()); }, 10135},
      {"get beyond SlotCount", [&] { GetRecord(fb_, 2, r.data()); }, 10135},
      {"get beyond the file", [&] { GetRecord(fb_, 5, r.data()); }, 10135},
      {"get 0, the header", [&] { GetRecord(fb_, 0, r.data()); }, 10135},
      {"get negative", [&] { GetRecord(fb_, -1, r.data()); }, 10135},
  };
  for (auto& c : cases) {
    c.call();
    EXPECT_FALSE(EngineOk) << c.what;
    EXPECT_EQ(EngineError, c.code) << c.what;
  }
  // NoFileblock names no data file: refused like any pointer that is not an open Fileblock.
  GetRecord(NoFileblock, 1, r.data());
  EXPECT_EQ(EngineError, 10445);
  EXPECT_EQ(UsedRecords(NoFileblock), 0);
  EXPECT_EQ(EngineError, 10445);
  FlushFileblock(NoFileblock);
  EXPECT_EQ(EngineError, 10445);
  // A refusal says what is wrong.
  DeleteRecord(fb_, 11);
  EXPECT_EQ(EngineError, 10135);
  EXPECT_EQ(ErrorMessage(EngineError), "Record number out of range");
}

// A buffer with data from byte 0 would be stored as a free slot: refused with its own code,
// whichever of the 4 bytes is set, and nothing of the data file changes; in save mode the
// refusal is not taken for a failed operation.
TEST_F(RecordsTest, ABufferWhoseFreeLinkIsNotZeroIsRefused) {
  Add("a");
  // The last argument opens this one in save mode, so both ways of writing are covered.
  Fileblock saved = MakeAndOpen("SAVED", 30, {}, {}, true);
  for (Fileblock fb : {fb_, saved}) {
    if (fb == saved) {
      RecordRef ref = 0;
      auto first = Record(30, "a");
      AddRecord(fb, ref, first.data());
      ASSERT_TRUE(EngineOk);
    }
    // The header must reach the file before the snapshot is taken; otherwise the flush in the loop
    // would write it and the bytes would differ without any fault of the refused calls.
    FlushFileblock(fb);
    const std::string file = fb == fb_ ? "CUST.DAT" : "SAVED.DAT";
    auto bytes = ReadBytes(file);
    for (int at = 0; at < 4; ++at) {
      auto r = Record(30, "data");
      r[static_cast<std::size_t>(at)] = 0x41;
      // An arbitrary value that no slot here has, to show that a refused AddRecord leaves the
      // caller's ref alone.
      RecordRef ref = 77;
      AddRecord(fb, ref, r.data());
      EXPECT_EQ(EngineError, FreeLinkNotZero) << "AddRecord, byte " << at;
      EXPECT_EQ(ref, 77);
      PutRecord(fb, 1, r.data());
      EXPECT_EQ(EngineError, FreeLinkNotZero) << "PutRecord, byte " << at;
      EXPECT_EQ(ErrorMessage(EngineError), "FreeLink of the record (its first 4 bytes) is not 0");
      EXPECT_EQ(UsedRecords(fb), 1);
      FlushFileblock(fb);
      EXPECT_EQ(ReadBytes(file), bytes) << "byte " << at;
    }
  }
  // A dialog file of 1 byte is an empty journal: the refusals left nothing to replay.
  EXPECT_EQ(FileLength("SAVED.DIA"), 1);
  EXPECT_EQ(Get(1), "a");
  CloseFileblock(saved);
}

TEST_F(RecordsTest, RewritingAFreeSlotIsRefused) {
  Add("a");
  Add("b");
  Add("c");
  DeleteRecord(fb_, 2);
  ASSERT_TRUE(EngineOk);
  std::vector<std::uint8_t> r = Record(30, "over");
  // Slot 2 now holds a chain link in its first 4 bytes, which a rewrite would overwrite with 0.
  PutRecord(fb_, 2, r.data());
  EXPECT_EQ(EngineError, 10170);
  // The chain is whole: the freed slot comes back once, then the file grows.
  EXPECT_EQ(Add("d"), 2);
  EXPECT_EQ(Add("e"), 4);
  // The same call passes once slot 2 is in use again, so the refusal depended on the slot's state
  // alone.
  PutRecord(fb_, 2, r.data());
  EXPECT_TRUE(EngineOk);
}

TEST_F(RecordsTest, DeletingAFreeSlotAgainIsRefused) {
  Add("a");
  Add("b");
  DeleteRecord(fb_, 2);
  ASSERT_TRUE(EngineOk);
  DeleteRecord(fb_, 2);
  EXPECT_EQ(EngineError, 10170);
  EXPECT_EQ(UsedRecords(fb_), 1);
  EXPECT_EQ(Add("c"), 2);
  // Had the second delete linked slot 2 to itself, this would return 2 again.
  EXPECT_EQ(Add("d"), 3);  // the chain did not loop
}

TEST_F(RecordsTest, DamagedChainStopsAddRecord) {
  Add("a");
  Add("b");
  Add("c");
  Add("d");
  CloseFileblock(fb_);
  // freeHead and freeCount go into the header, link into the first 4 bytes of slot 2. Four records
  // exist, so a head of 5 is just out of range.
  struct Case {
    const char* what;
    std::int32_t freeHead, freeCount, link;
  } cases[] = {
      {"head beyond SlotCount", 5, 1, -1},
      {"link of 0", 2, 1, 0},
      {"link below -1", 2, 1, -7},
  };
  for (auto& c : cases) {
    // Each case overwrites the same three fields, so damage from the case before does not carry
    // over.
    auto bytes = ReadBytes("CUST.DAT");
    auto put = [&](std::size_t at, std::int32_t v) {
      // Stores the value low byte first, as the file holds it: 5 becomes 05 00 00 00 and -7
      // becomes F9 FF FF FF.
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, c.freeHead);
    put(4, c.freeCount);
    put(2 * 30, c.link);
    WriteBytes("CUST.DAT", bytes);
    OpenFileblock(fb_, "CUST", false, false, false, false);
    // The open does not notice the damage; it comes to light when AddRecord follows the chain.
    ASSERT_TRUE(EngineOk) << c.what;
    std::vector<std::uint8_t> r = Record(30, "new");
    RecordRef ref = 0;
    AddRecord(fb_, ref, r.data());
    EXPECT_EQ(EngineError, 10170) << c.what;
    EXPECT_EQ(ref, 0) << c.what;
    CloseFileblock(fb_);
  }
}

TEST_F(RecordsTest, ReadOnlyFileblock) {
  Add("a");
  CloseFileblock(fb_);
  OpenFileblock(fb_, "CUST", true, false, false, false);
  ASSERT_TRUE(EngineOk);
  // Reading the count still works; the calls that would write are refused.
  EXPECT_EQ(UsedRecords(fb_), 1);
  std::vector<std::uint8_t> r = Record(30, "x");
  RecordRef ref = 0;
  AddRecord(fb_, ref, r.data());
  EXPECT_EQ(EngineError, 10065);
  EXPECT_EQ(ErrorClass(), 2);
  PutRecord(fb_, 1, r.data());
  EXPECT_EQ(EngineError, 10065);
}

// A new index page grows the index file by a zeroed row in one write, not in 1,536-byte pieces.
class IndexRowTest : public EngineTest {};

TEST_F(IndexRowTest, ANewRowIsOneWrite) {
  Fileblock fb = MakeAndOpen("ROW", 30, {5, 20});
  // A row holds one page of each index: 14 * 62 + 6 = 874 bytes for the 5-byte keys and 29 * 62 +
  // 6 = 1804 for the 20-byte keys, 2678 together.
  const std::uint32_t rowLength = (5 + 9) * 62 + 6 + (20 + 9) * 62 + 6;
  platform::FaultFiles faults;
  // Installed after the files were created, so that their creation is not among the counted
  // writes.
  platform::SetFileServices(&faults);
  auto r = Record(30, "x");
  RecordRef ref = 0;
  AddRecord(fb, ref, r.data());
  KeyString key;
  key = "KEY";
  // The first key needs a page in index 1 only, yet the file grows by the whole row, index 2's
  // page included.
  AddKey(fb, 1, ref, key);
  ASSERT_TRUE(EngineOk) << EngineError;
  auto writes = faults.Lengths(platform::FileCall::Write);
  EXPECT_EQ(std::count(writes.begin(), writes.end(), rowLength), 1);
  EXPECT_EQ(std::count(writes.begin(), writes.end(), 1536u), 0);
  CloseFileblock(fb);
  // faults is a local object, so the engine must stop using it before the test returns.
  platform::SetFileServices(nullptr);
  // The header row and the new one: 2 * 2678 = 5356 bytes.
  EXPECT_EQ(FileLength("ROW.IX"), 2 * static_cast<std::int64_t>(rowLength));
}

}  // namespace
}  // namespace tamblin::test
