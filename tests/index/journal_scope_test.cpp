// What the journal of one operation owns: the marks that keep a journaled page out of the
// index file until its journal is durable belong to that page's Fileblock, and another
// Fileblock's operations neither use nor clear them; the records an operation journals with
// nothing in between go out in one write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fileblock/batch.h"
#include "engine/byte_order.h"
#include "engine/fileblock.h"
#include "engine/journal_records.h"
#include "index/page_buffer.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

using platform::CallRecord;
using platform::FileCall;

KeyString KeyOf(const char* prefix, int i) {
  return KeyString(prefix + std::to_string(100000 + i));
}

// The smallest buffer, so that the pages of one Fileblock push those of the other out.
class JournalMarksOfTwoFileblocksTest : public EngineTest {
 protected:
  JournalMarksOfTwoFileblocksTest() : EngineTest(8) {}

  Fileblock Filled(const char* name) {
    Fileblock fb = MakeAndOpen(name, 30, {16});
    AddBlankRecords(fb, 3000);  // the records its keys name
    for (int i = 0; i < 600; ++i) AddKey(fb, 1, i + 1, KeyOf("k", i));
    EXPECT_TRUE(EngineOk) << EngineError;
    return fb;
  }

  // Every write to `index` below `oldLength` (over a page that was there before the batch,
  // not a row the batch appended) comes after a commit of `dialog`.
  static void ExpectWritesAfterJournalCommit(const platform::FaultFiles& faults,
                                             const std::string& index, std::int64_t oldLength,
                                             const std::string& dialog) {
    bool committed = false;
    for (const CallRecord& r : faults.Log()) {
      if (r.Kind == FileCall::Commit && r.Path == dialog) committed = true;
      if (r.Kind == FileCall::Write && r.Path == index && r.Position < oldLength) {
        EXPECT_TRUE(committed) << index << " written at " << r.Position << " before " << dialog
                               << " was durable";
      }
    }
  }
};

// A batch leaves its changed pages in the buffer with their journal not yet durable. An
// operation of another Fileblock in between must not release them: when they are pushed out
// later, the batch's journal is made durable before they reach the index file.
TEST_F(JournalMarksOfTwoFileblocksTest, AnotherFileblocksOperationKeepsABatchsPagesBack) {
  Fileblock a = Filled("FBA");
  Fileblock b = Filled("FBB");
  platform::FaultFiles faults;  // installed before the opens, so that it knows the names
  platform::SetFileServices(&faults);
  Reopen(a, "FBA", true);
  Reopen(b, "FBB", true);
  faults.ClearLog();
  const std::int64_t oldLength = FileLength("FBB.IX");

  BeginBatch(b);
  AddKey(b, 1, 900, KeyOf("b", 0));
  ASSERT_TRUE(EngineOk) << EngineError;
  AddKey(a, 1, 900, KeyOf("a", 0));  // a whole operation of the other Fileblock
  ASSERT_TRUE(EngineOk) << EngineError;
  for (int i = 0; i < 600; i += 7) {  // reads that push b's changed leaf out of the buffer
    RecordRef ref = 0;
    KeyString key = KeyOf("k", i);
    SearchKey(a, 1, ref, key);
  }
  EXPECT_EQ(BufferedPages(b), 0);
  ExpectWritesAfterJournalCommit(faults, "FBB.IX", oldLength, "FBB.DIA");
  CommitBatch(b);
  ASSERT_TRUE(EngineOk) << EngineError;
  CloseFileblock(a);
  CloseFileblock(b);
  platform::SetFileServices(nullptr);
}

// The journal writes of one key operation, up to its first commit: for each write, the
// records it carried (P a page record, H a header record).
class JournalWritesTest : public EngineTest {
 protected:
  JournalWritesTest() : EngineTest(64) {}

  // A tree of a root over two leaves of 31 keys each, "k100".."k130" and "k132".."k162".
  void SetUp() override {
    EngineTest::SetUp();
    Fileblock fb = MakeAndOpen("JW", 24, {6});
    AddBlankRecords(fb, 3000);  // the records its keys name
    for (int i = 100; i <= 162; ++i) AddKey(fb, 1, i, KeyString("k" + std::to_string(i)));
    ASSERT_TRUE(EngineOk) << EngineError;
    ASSERT_EQ(fb->Section(1).SlotCount, 3);
    CloseFileblock(fb);
    SaveFileblockFiles("JW");
  }

  std::vector<std::string> Writes(const std::function<void(Fileblock)>& prepare,
                                  const std::function<void(Fileblock)>& op) {
    RestoreFileblockFiles("JW");
    Fileblock fb = nullptr;
    OpenFileblock(fb, "JW", false, false, false, false);
    prepare(fb);
    CloseFileblock(fb);
    platform::FaultFiles faults;  // installed before the open, so that it knows the names
    platform::SetFileServices(&faults);
    OpenFileblock(fb, "JW", false, false, true, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    const int keyLength = fb->Section(1).KeyLength;
    faults.ClearLog();
    faults.CrashAt(1, platform::Only(FileCall::Commit));  // what was written stays on disk
    op(fb);
    std::vector<std::uint32_t> lengths;
    for (const CallRecord& r : faults.Log()) {
      if (r.Path != "JW.DIA") continue;
      if (r.Kind == FileCall::Commit) break;
      if (r.Kind == FileCall::Write && r.Length > 0) lengths.push_back(r.Length);
    }
    AbandonEngine();
    platform::SetFileServices(nullptr);
    InitEngine(0, KeepFreeForPages(pages_), 0);

    std::vector<std::uint8_t> journal = ReadBytes("JW.DIA");
    std::vector<std::string> writes;
    std::size_t at = 1;
    for (std::uint32_t length : lengths) {
      std::string kinds;
      const std::size_t end = at + length;
      while (at < end && at + RecordTagBytes <= journal.size()) {
        std::uint16_t tag = Get16(&journal[at]);
        kinds += tag == HeaderRecord::Tag ? 'H' : 'P';
        at += tag == HeaderRecord::Tag ? HeaderRecord::EncodedLength
                                       : PageRecord::EncodedLength(tag, keyLength);
      }
      EXPECT_EQ(at, end) << "a record across two writes";
      writes.push_back(kinds);
    }
    EXPECT_EQ(at, journal.size());
    return writes;
  }
};

TEST_F(JournalWritesTest, RecordsWithNothingBetweenThemGoOutInOneWrite) {
  auto nothing = [](Fileblock) {};
  auto add = [](const char* key) {
    return [key](Fileblock fb) { AddKey(fb, 1, 900, KeyString(key)); };
  };
  // The left leaf full: 31 more keys that sort into it.
  auto fillLeft = [](Fileblock fb) {
    for (int i = 0; i < 31; ++i) {
      std::string key = std::string(i < 26 ? "k100" : "k101") + static_cast<char>('a' + i % 26);
      AddKey(fb, 1, 500 + i, KeyString(key));
    }
    ASSERT_TRUE(EngineOk) << EngineError;
  };
  struct Case {
    const char* name;
    std::function<void(Fileblock)> prepare, op;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      // The leaf and, since nothing follows, the header.
      {"insertion in place", nothing, add("k1005"), {"PH"}},
      // The header first, the leaf after the descent; the leaf keeps enough items.
      {"deletion in place",
       fillLeft,
       [](Fileblock fb) { DeleteKey(fb, 1, 105, KeyString("k105")); },
       {"HP"}},
      // The full leaf, then its parent and neighbour together with the header.
      {"redistribution", fillLeft, add("k100zz"), {"P", "PPH"}},
      // The leaf, then the parent and the neighbour it merges with; the page given back makes
      // the journal durable.
      {"merge",
       nothing,
       [](Fileblock fb) { DeleteKey(fb, 1, 105, KeyString("k105")); },
       {"HP", "PP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Writes(c.prepare, c.op), c.writes);
  }
}

}  // namespace
}  // namespace tamblin::test
