// The Journaled marks of the page buffer: ClearJournaled clears every mark, whether it goes
// through its short list of marked slots or, when more slots were marked, the whole buffer.
#include <gtest/gtest.h>

#include "engine/fileblock.h"
#include "engine/journal.h"
#include "index/page_buffer.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

int JournaledSlots() {
  int n = 0;
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Next) n += s->Journaled ? 1 : 0;
  return n;
}

class JournalMarksTest : public EngineTest {
 protected:
  JournalMarksTest() : EngineTest(256) {}

  // A save-mode Fileblock whose index has about 130 pages, all buffered, none marked.
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("MARKS", 30, {16});
    AddBlankRecords(fb_, 9200);  // the records its keys name
    for (int i = 0; i < 6000; ++i) {
      AddKey(fb_, 1, i + 1, KeyString(std::to_string(1000000 + i * 7919 % 6000)));
      ASSERT_TRUE(EngineOk) << EngineError;
    }
    Reopen(fb_, "MARKS", true);
    pages_ = fb_->Section(1).SlotCount;
    ASSERT_GT(pages_, 100);
  }

  // Journals pages 1..n of index 1.
  void Journal(int n) {
    for (int p = 1; p <= n; ++p) {
      IndexPage* page = nullptr;
      ASSERT_TRUE(GetPage(fb_, 1, p, page)) << EngineError;
      ASSERT_TRUE(JournalPage(page)) << EngineError;
    }
  }

  Fileblock fb_ = nullptr;
  int pages_ = 0;
};

TEST_F(JournalMarksTest, ClearJournaledClearsEveryMark) {
  for (int n : {1, 3, 64, 65, 100}) {
    Journal(n);
    EXPECT_EQ(JournaledSlots(), n);
    ClearJournaled();
    EXPECT_EQ(JournaledSlots(), 0) << n << " pages journaled";
  }
}

TEST_F(JournalMarksTest, KeyOperationsInSaveModeLeaveNoMark) {
  for (int i = 0; i < 200; ++i) {
    AddKey(fb_, 1, 9000 + i, KeyString(std::to_string(2000000 + i)));
    ASSERT_TRUE(EngineOk) << EngineError;
    ASSERT_EQ(JournaledSlots(), 0);
    if (i % 2 == 0) continue;
    DeleteKey(fb_, 1, 9000 + i, KeyString(std::to_string(2000000 + i)));
    ASSERT_TRUE(EngineOk) << EngineError;
    ASSERT_EQ(JournaledSlots(), 0);
  }
}

// No operation of the workloads changes more pages than the smallest buffer holds, so this
// writes a journaled page by hand: evicted from the buffer before the operation ends, it may
// reach the index file only after the journal holding its before-image is durable.
class JournaledEvictionTest : public EngineTest {
 protected:
  JournaledEvictionTest() : EngineTest(8) {}
};

TEST_F(JournaledEvictionTest, AJournaledPageGoesOutOnlyAfterTheJournalIsDurable) {
  Fileblock fb = MakeAndOpen("EVICT", 30, {16});
  AddBlankRecords(fb, 6000);  // the records its keys name
  for (int i = 0; i < 1000; ++i) AddKey(fb, 1, i + 1, KeyString(std::to_string(1000000 + i)));
  platform::FaultFiles faults;  // installed before the open, so that it knows the files' names
  platform::SetFileServices(&faults);
  Reopen(fb, "EVICT", true);
  ASSERT_GT(fb->Section(1).SlotCount, 12);
  faults.ClearLog();
  IndexPage* page = nullptr;
  ASSERT_TRUE(GetPage(fb, 1, 1, page));
  ASSERT_TRUE(JournalPage(page));
  MarkDirty(page);
  for (int p = 2; p <= 10; ++p) ASSERT_TRUE(GetPage(fb, 1, p, page)) << EngineError;  // evicts page 1
  bool committed = false, written = false;
  for (const auto& r : faults.Log()) {
    if (r.Kind == platform::FileCall::Commit && r.Path == "EVICT.DIA") committed = true;
    if (r.Kind == platform::FileCall::Write && r.Path == "EVICT.IX") {
      written = true;
      EXPECT_TRUE(committed) << "page written before its journal was durable";
    }
  }
  EXPECT_TRUE(written);
  ClearJournaled();
  ClearJournaledPages();
  CloseFileblock(fb);
  platform::SetFileServices(nullptr);
}

}  // namespace
}  // namespace tamblin::test
