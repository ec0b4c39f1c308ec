// Records stored as chains of sections: what a read delivers for a given capacity, how far
// it follows the chain, and how it ends on damaged chains, read errors and short memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/byte_order.h"
#include "engine/engine_file.h"
#include "engine/fileblock.h"
#include "platform/fault_files.h"
#include "platform/heap.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t L = 100;  // RecordLength of the test Fileblock

// One slot of a chain: data from byte 0 (first section) or byte 1 (following sections).
struct SectionSpec {
  bool first;
  Bytes data;
  std::uint16_t dataLength;
  std::int32_t next;
};

Bytes SectionSlot(const SectionSpec& s, std::int32_t length = L) {
  Bytes slot(static_cast<std::size_t>(length), 0);
  if (!s.first) slot[0] = 0xFF;  // keeps a following section from looking like a record
  std::size_t at = s.first ? 0 : 1;
  for (std::size_t i = 0; i < s.data.size() && at + i < slot.size() - 6; ++i)
    slot[at + i] = s.data[i];
  Put16(&slot[static_cast<std::size_t>(length) - 6], s.dataLength);
  Put32(&slot[static_cast<std::size_t>(length) - 4], s.next);
  return slot;
}

// A record of n bytes that starts with its FreeLink of 0.
Bytes Payload(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = i < 4 ? 0 : static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

class VariableRecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    FreeWorkBuffer();
    fb_ = MakeAndOpen("VAR", L);
  }
  void TearDown() override {
    FreeWorkBuffer();
    EngineTest::TearDown();
  }
  // Stores the sections in slots 1, 2, ... of fb.
  void Store(const std::vector<SectionSpec>& sections, Fileblock fb = nullptr,
             std::int32_t length = L) {
    if (!fb) fb = fb_;
    for (const SectionSpec& s : sections) {
      Bytes slot = SectionSlot(s, length);
      // AddRecord takes a record (FreeLink 0) only: a following section's first bytes are
      // written over it through the file layer.
      Bytes head(slot.begin(), slot.begin() + 4);
      std::fill_n(slot.begin(), 4, 0);
      RecordRef ref = 0;
      AddRecord(fb, ref, slot.data());
      ASSERT_TRUE(EngineOk) << EngineError;
      WriteAt(fb->DataFile, ref * length, 4, head.data());
      ASSERT_TRUE(EngineOk) << EngineError;
    }
  }
  // The 150-byte record: 94 bytes in slot 1, 56 in slot 2.
  void StoreTwoSections() {
    Bytes rec = Payload(150);
    Store({{true, Bytes(rec.begin(), rec.begin() + 94), 94, 2},
           {false, Bytes(rec.begin() + 94, rec.end()), 56, 0}});
  }
  // Reads record 1 with the given capacity; returns the bytes delivered.
  Bytes Read(std::uint16_t capacity, Fileblock fb = nullptr) {
    Bytes out(capacity + 16u, 0xEE);
    std::uint16_t length = capacity;
    GetVariableRecord(fb ? fb : fb_, 1, out.data(), length);
    // Nothing is written past the capacity.
    for (std::size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i;
    out.resize(length);
    return out;
  }
  // Read calls the system sees for one record read.
  std::uint64_t ReadsPerSection() {
    platform::FaultFiles count;
    platform::SetFileServices(&count);
    Bytes b(L);
    GetRecord(fb_, 1, b.data(), true);
    platform::SetFileServices(nullptr);
    return count.Calls(platform::FileCall::Read);
  }

  Fileblock fb_ = nullptr;
};

TEST_F(VariableRecordsTest, CapacityDecidesHowMuchIsDeliveredAndRead) {
  StoreTwoSections();
  const Bytes rec = Payload(150);
  const std::uint64_t perSection = ReadsPerSection();
  struct Case {
    std::uint16_t capacity;
    std::size_t delivered;
    bool needsSecondSection;
  };
  const Case cases[] = {
      {200, 150, true}, {150, 150, true}, {120, 120, true}, {95, 95, true},
      {94, 94, false},  {50, 50, false},  {0, 0, false},
  };
  for (const Case& c : cases) {
    Bytes got = Read(c.capacity);
    ASSERT_TRUE(EngineOk) << c.capacity << ": " << EngineError;
    EXPECT_EQ(got, Bytes(rec.begin(), rec.begin() + static_cast<long>(c.delivered)))
        << "capacity " << c.capacity;

    // With the second section unreadable, only reads that need it fail.
    platform::FaultFiles faults;
    platform::SetFileServices(&faults);
    faults.Fail(platform::FileCall::Read, perSection + 1, platform::AccessDenied);
    got = Read(c.capacity);
    platform::SetFileServices(nullptr);
    if (c.needsSecondSection) {
      EXPECT_EQ(EngineError, 10140) << "capacity " << c.capacity;
      EXPECT_TRUE(got.empty()) << "capacity " << c.capacity;
    } else {
      EXPECT_TRUE(EngineOk) << "capacity " << c.capacity << ": " << EngineError;
      EXPECT_EQ(got.size(), c.delivered);
    }
  }
}

TEST_F(VariableRecordsTest, SingleSectionDeliversItsLength) {
  Bytes rec = Payload(10);
  Store({{true, rec, 10, 0}});
  EXPECT_EQ(Read(200), rec);
  EXPECT_TRUE(EngineOk);
}

TEST_F(VariableRecordsTest, SectionLengthsAtAndBeyondTheirLimit) {
  // A first section holds at most L-6 bytes, a following one L-7.
  struct Case {
    std::uint16_t firstLength, secondLength;
    std::int16_t error;
  };
  const Case cases[] = {
      {94, 93, 0},        {95, 0, 10170},    {0xFFFF, 0, 10170},
      {94, 94, 10170},    {10, 0xFFFF, 10170},
  };
  for (const Case& c : cases) {
    CloseFileblock(fb_);
    fb_ = MakeAndOpen("VAR", L);
    Store({{true, Payload(94), c.firstLength, 2}, {false, Payload(93), c.secondLength, 0}});
    Bytes got = Read(1000);
    EXPECT_EQ(EngineError, c.error) << c.firstLength << "/" << c.secondLength;
    EXPECT_EQ(got.size(), c.error ? 0u : std::size_t{c.firstLength} + c.secondLength);
  }
}

TEST_F(VariableRecordsTest, DamagedChainsEnd) {
  struct Case {
    const char* what;
    std::vector<SectionSpec> chain;
  };
  const Case cases[] = {
      {"self loop of empty sections", {{true, {}, 0, 1}}},
      {"loop of empty sections", {{true, {}, 0, 2}, {false, {}, 0, 1}}},
      {"loop that keeps delivering", {{true, Payload(10), 10, 2}, {false, {1, 2}, 2, 1}}},
      {"link to a slot beyond the file", {{true, Payload(10), 10, 3}, {false, {}, 0, 0}}},
      {"negative link", {{true, Payload(10), 10, -7}}},
  };
  for (const Case& c : cases) {
    CloseFileblock(fb_);
    fb_ = MakeAndOpen("VAR", L);
    Store(c.chain);
    Bytes got = Read(60000);
    EXPECT_EQ(EngineError, 10170) << c.what;
    EXPECT_TRUE(got.empty()) << c.what;
  }
}

TEST_F(VariableRecordsTest, ChainUsingEverySlotIsWhole) {
  // Slots 1 -> 3 -> 2: as many sections as the file has slots, in any order.
  Store({{true, Payload(94), 94, 3}, {false, {7}, 1, 0}, {false, {5, 6}, 2, 2}});
  Bytes got = Read(1000);
  ASSERT_TRUE(EngineOk) << EngineError;
  Bytes want = Payload(94);
  want.insert(want.end(), {5, 6, 7});
  EXPECT_EQ(got, want);
}

TEST_F(VariableRecordsTest, WorkBufferGrowsOnDemandOnly) {
  StoreTwoSections();
  const std::size_t inUse = platform::HeapInUse();

  platform::SetLargestBlockLimit(L - 1);
  EXPECT_TRUE(Read(200).empty());
  EXPECT_EQ(EngineError, 10040);
  EXPECT_EQ(WorkBufferSize(), 0);
  EXPECT_EQ(platform::HeapInUse(), inUse);

  platform::SetLargestBlockLimit(L);
  EXPECT_EQ(Read(200).size(), 150u);
  EXPECT_EQ(WorkBufferSize(), L);
  EXPECT_EQ(platform::HeapInUse(), inUse + L);

  // A longer record length needs a larger buffer; with no memory left only the known
  // length can still be read.
  platform::SetLargestBlockLimit(0);
  Fileblock wide = MakeAndOpen("WIDE", 2 * L);
  Store({{true, Payload(20), 20, 0}}, wide, 2 * L);
  platform::SetHeapBudget(platform::HeapInUse());
  EXPECT_EQ(Read(200).size(), 150u);
  EXPECT_TRUE(EngineOk);
  EXPECT_TRUE(Read(200, wide).empty());
  EXPECT_EQ(EngineError, 10040);

  platform::ResetHeapModel();
  EXPECT_EQ(Read(200, wide).size(), 20u);
  EXPECT_EQ(WorkBufferSize(), 2 * L);
  EXPECT_EQ(Read(200).size(), 150u);
  EXPECT_EQ(WorkBufferSize(), 2 * L);  // never shrinks

  const std::size_t withBuffer = platform::HeapInUse();
  FreeWorkBuffer();
  EXPECT_EQ(WorkBufferSize(), 0);
  EXPECT_EQ(platform::HeapInUse(), withBuffer - 2 * L);
  CloseFileblock(wide);
}

TEST_F(VariableRecordsTest, SectionsLongerThan64KAreRefused) {
  Fileblock huge = MakeAndOpen("HUGE", 70000);
  Bytes out(10);
  std::uint16_t length = 10;
  GetVariableRecord(huge, 1, out.data(), length);
  EXPECT_EQ(EngineError, 10412);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(WorkBufferSize(), 0);
  CloseFileblock(huge);
}

TEST_F(VariableRecordsTest, InvalidFileblockOrEngineNotStarted) {
  StoreTwoSections();
  struct Case {
    const char* what;
    Fileblock fb;
    std::int16_t error;
  };
  const Case cases[] = {{"null", nullptr, 10445}, {"no Fileblock", NoFileblock, 10445}};
  for (const Case& c : cases) {
    Bytes out(10, 0xEE);
    std::uint16_t length = 10;
    GetVariableRecord(c.fb, 1, out.data(), length);
    EXPECT_EQ(EngineError, c.error) << c.what;
    EXPECT_EQ(length, 0) << c.what;
    EXPECT_EQ(out, Bytes(10, 0xEE)) << c.what;
  }
  Fileblock stale = fb_;
  ExitEngine();
  ASSERT_TRUE(EngineOk);
  Bytes out(10);
  std::uint16_t length = 10;
  GetVariableRecord(stale, 1, out.data(), length);
  EXPECT_EQ(EngineError, 10455);
  EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace tamblin::test
