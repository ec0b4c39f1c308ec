// Key search and sequential navigation: results, codes, the wrap through "none", and the
// re-finding of a lost position.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/fileblock.h"
#include "index/keys.h"
#include "index/page_buffer.h"
#include "index/tree_fixture.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

using NavFn = void (*)(Fileblock, KeyNumber, RecordRef&, KeyString&);

class SearchTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("NAV", 30, {5, 5}, {false, true});
    AddBlankRecords(fb_, 3000);  // the records its keys name
  }
  // Runs a call on `cur` and returns its code (0 on success).
  int Run(NavFn fn, Entry& cur, int k = 1) {
    fn(fb_, static_cast<KeyNumber>(k), cur.Ref, cur.Key);
    EXPECT_EQ(EngineOk, EngineError == 0);
    return EngineError;
  }
  int Find(Entry& cur, std::int16_t direction, int k = 1) {
    FindKeyAndRef(fb_, static_cast<KeyNumber>(k), cur.Ref, cur.Key, direction);
    return EngineError;
  }
  Fileblock fb_ = nullptr;
};

struct Shape {
  const char* name;
  std::vector<int> itemsPerLevel;
};
const Shape kShapes[] = {
    {"one leaf", {10}},
    {"two levels", {2, 31}},
    {"three levels", {1, 31, 31}},  // 67 pages: more than the buffer holds
};

TEST_F(SearchTest, EmptyIndex) {
  Entry cur{KeyString("abc"), 7};
  EXPECT_EQ(Run(NextKey, cur), 10250);
  EXPECT_EQ(Run(PrevKey, cur), 10260);
  EXPECT_EQ(Find(cur, 1), 10250);
  EXPECT_EQ(Find(cur, -1), 10260);
  EXPECT_EQ(Find(cur, 0), 10270);
  EXPECT_EQ(ErrorClass(), 1);
  EXPECT_EQ(cur, (Entry{KeyString("abc"), 7}));  // failures leave Key and Ref alone
  EXPECT_EQ(Run(SearchKey, cur), 10210);
  EXPECT_EQ(cur, (Entry{KeyString("abc"), 0}));  // except that SearchKey clears Ref first
  EXPECT_EQ(fb_->Section(1).PathDepth, 0);
}

TEST_F(SearchTest, BadKeyNumbers) {
  for (int k : {0, 3, 257}) {
    Entry cur;
    for (NavFn fn : {NavFn(NextKey), NavFn(PrevKey), NavFn(SearchKey)}) EXPECT_EQ(Run(fn, cur, k), 10164);
    EXPECT_EQ(Find(cur, 0, k), 10164);
  }
}

// Random forward and backward steps against a model of the position (-1 = none), with the
// position thrown away now and then as a change of the index would; the walk must go on
// from the caller's Key and Ref as if nothing had happened.
TEST_F(SearchTest, WalksAndWrapsLikeTheModel) {
  int fileNumber = 0;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    std::string name = "WALK" + std::to_string(++fileNumber);
    fb_ = MakeAndOpen(name, 30, {5});
    AddBlankRecords(fb_, 3000);  // the records its keys name
    TreeNode tree = UniformTree(shape.itemsPerLevel);
    std::vector<Entry> all = EntriesOf(tree);
    InstallTree(fb_, 1, tree);
    const int n = static_cast<int>(all.size());

    Reopen(fb_, name);
    Entry cur;
    ASSERT_EQ(Run(NextKey, cur), 0);
    EXPECT_EQ(cur, all.front());  // right after opening: the first entry
    Reopen(fb_, name);
    ASSERT_EQ(Run(PrevKey, cur), 0);
    EXPECT_EQ(cur, all.back());  // and backwards the last

    int pos = n - 1;
    std::mt19937 rng(7);
    for (int step = 0; step < 3 * n + 200; ++step) {
      if (rng() % 17 == 0) fb_->Section(1).PositionValid = false;
      bool forward = rng() % 3 != 0;
      Entry before = cur;
      int code = Run(forward ? NavFn(NextKey) : NavFn(PrevKey), cur);
      int expect = forward ? (pos + 1 < n ? pos + 1 : -1)     // -1 from none starts at 0
                           : (pos == -1 ? n - 1 : pos - 1);   // and backwards at the end
      if (forward && pos == -1) expect = 0;
      pos = expect;
      if (pos == -1) {
        ASSERT_EQ(code, forward ? 10250 : 10260) << "step " << step;
        EXPECT_EQ(cur, before);
      } else {
        ASSERT_EQ(code, 0) << "step " << step;
        ASSERT_EQ(cur, all[static_cast<std::size_t>(pos)]) << "step " << step;
      }
    }
    // A full lap each way: the end is met once, then the walk starts over.
    pos = -1;
    fb_->Section(1).PathDepth = 0;
    for (int lap = 0; lap < 2; ++lap) {
      for (int i = 0; i < n; ++i) ASSERT_EQ(Run(NextKey, cur), 0);
      EXPECT_EQ(cur, all.back());
      EXPECT_EQ(Run(NextKey, cur), 10250);
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(Run(PrevKey, cur), 0);
    EXPECT_EQ(cur, all.front());
    EXPECT_EQ(Run(PrevKey, cur), 10260);
    EXPECT_EQ(Run(PrevKey, cur), 0);
    EXPECT_EQ(cur, all.back());
  }
}

// A position lost while the caller's entry vanished: the walk goes on after (or before) it.
TEST_F(SearchTest, LostPositionIsRefoundFromKeyAndRef) {
  InstallTree(fb_, 1, UniformTree({2, 31}));  // keys 0001..0095
  struct Case {
    const char* key;
    std::int32_t nextOrCode, prevOrCode;  // an entry number, or an error code
  } cases[] = {
      {"0005x", 6, 5},        // between two leaf entries
      {"0031x", 32, 31},      // between a leaf's last entry and a separator
      {"0032x", 33, 32},      // between a separator and the next leaf
      {"0032", 33, 31},       // an entry that still exists
      {"", 1, 10260},         // before every entry
      {"0099", 10250, 95},    // after every entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    for (bool forward : {true, false}) {
      fb_->Section(1).PathDepth = 3;
      fb_->Section(1).PositionValid = false;
      Entry cur{KeyString(c.key), 32};
      int code = Run(forward ? NavFn(NextKey) : NavFn(PrevKey), cur);
      std::int32_t expect = forward ? c.nextOrCode : c.prevOrCode;
      if (expect > 1000) {
        EXPECT_EQ(code, expect);
      } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(cur, NumberedEntry(expect));
      }
    }
  }
}

TEST_F(SearchTest, SequentialAccessOff) {
  InstallTree(fb_, 1, UniformTree({10}));
  Entry cur;
  ASSERT_EQ(Run(NextKey, cur), 0);
  fb_->Section(1).SequentialAllowed = false;
  EXPECT_EQ(Run(NextKey, cur), 0);  // a valid position needs no re-finding
  fb_->Section(1).PositionValid = false;
  EXPECT_EQ(Run(NextKey, cur), 10255);
  EXPECT_EQ(Run(PrevKey, cur), 10265);
  EXPECT_EQ(Run(SearchKey, cur), 0);  // searches set the position afresh
  EXPECT_EQ(Run(NextKey, cur), 0);
}

TEST_F(SearchTest, SearchKeyAndFindKeyAndRef) {
  InstallTree(fb_, 1, UniformTree({2, 31}));  // 0032 and 0064 are the root's items
  struct Case {
    const char* key;
    std::int32_t ref;
    int how;              // 2 = SearchKey, else the Direction of FindKeyAndRef
    std::int32_t result;  // the entry number reached, or the error code
  } cases[] = {
      {"", 0, 2, 1},          {"0000", 0, 2, 1},       {"0032", 0, 2, 32},
      {"0032x", 0, 2, 33},    {"0031x", 0, 2, 32},     {"0095", 0, 2, 95},
      {"0096", 0, 2, 10210},  {"0032", 999, 0, 32},    // no duplicates: Ref plays no part
      {"0032x", 0, 1, 33},    {"0032x", 0, -1, 32},    {"0032x", 0, 0, 10270},
      {"0063x", 0, -1, 63},   {"0000", 0, -1, 10260},  {"0096", 0, 1, 10250},
      {"0095", 5, 1, 95},     {"0001", 5, -1, 1},      // exact matches, whatever the direction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " how " + std::to_string(c.how));
    Entry cur{KeyString(c.key), c.ref};
    int code = c.how == 2 ? Run(SearchKey, cur) : Find(cur, static_cast<std::int16_t>(c.how));
    if (c.result > 1000) {
      EXPECT_EQ(code, c.result);
      EXPECT_EQ(cur.Key, KeyString(c.key));
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(cur, NumberedEntry(c.result));
    // The position stands on the entry reached.
    Entry next = cur;
    if (c.result < 95) {
      ASSERT_EQ(Run(NextKey, next), 0);
      EXPECT_EQ(next, NumberedEntry(c.result + 1));
    }
    Entry prev = cur;
    ASSERT_EQ(Find(prev, 0), 0);
    if (c.result > 1) {
      ASSERT_EQ(Run(PrevKey, prev), 0);
      EXPECT_EQ(prev, NumberedEntry(c.result - 1));
    }
  }
}

// A length byte above 30 counts as 30: the search never reads past the key's text.
TEST_F(SearchTest, OverlongLengthByteIsCut) {
  InstallTree(fb_, 1, UniformTree({10}));
  Entry cur{KeyString("0003"), 0};
  cur.Key.Length = 200;  // "0003" and 26 zero bytes once cut
  EXPECT_EQ(Run(SearchKey, cur), 0);
  EXPECT_EQ(cur, NumberedEntry(4));
  cur.Key.Length = 255;
  EXPECT_EQ(Find(cur, -1), 0);
  EXPECT_EQ(cur, NumberedEntry(4));
  KeyString longKey("0005");
  longKey.Length = 255;
  std::uint16_t pos = 0;
  ApproxRelativePosition(fb_, 1, pos, 100, longKey, 0);
  EXPECT_EQ(pos, 45);  // past entry 5: 5 * 48 * 101 div 528
}

TEST_F(SearchTest, Duplicates) {
  TreeNode leaf{{{KeyString("A"), 3}, {KeyString("A"), 5}, {KeyString("B"), 1}}, {}};
  InstallTree(fb_, 2, leaf);
  struct Case {
    const char* key;
    std::int32_t ref;
    int how;  // 2 = SearchKey, else the Direction
    Entry expect;
    int code;
  } cases[] = {
      {"A", 77, 2, {KeyString("A"), 3}, 0},   // the smallest reference of an equal key
      {"AA", 0, 2, {KeyString("B"), 1}, 0},
      {"A", 4, 1, {KeyString("A"), 5}, 0},
      {"A", 4, -1, {KeyString("A"), 3}, 0},
      {"A", 4, 0, {}, 10270},
      {"A", 5, 0, {KeyString("A"), 5}, 0},
      {"A", 2, -1, {}, 10260},
      {"B", 2, 1, {}, 10250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.ref) + " how " + std::to_string(c.how));
    Entry cur{KeyString(c.key), c.ref};
    int code = c.how == 2 ? Run(SearchKey, cur, 2) : Find(cur, static_cast<std::int16_t>(c.how), 2);
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(cur, c.expect);
    }
  }
}

// A read failure mid-walk keeps the file layer's code, leaves Key and Ref as they were and
// the position invalid: the next call goes on from the caller's entry.
TEST_F(SearchTest, ReadFailuresLeaveTheWalkResumable) {
  InstallTree(fb_, 1, UniformTree({1, 31, 31}));
  Reopen(fb_, "NAV");
  Entry cur{KeyString("0500"), 0};
  ASSERT_EQ(Run(SearchKey, cur), 0);
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  for (bool forward : {true, false}) {
    DropPages(fb_);  // the next step has to read
    faults.Fail(platform::FileCall::Read, 1, platform::DriveNotReady);
    NavFn fn = forward ? NavFn(NextKey) : NavFn(PrevKey);
    Entry before = cur;
    EXPECT_EQ(Run(fn, cur), 10110);
    EXPECT_EQ(cur, before);
    EXPECT_FALSE(fb_->Section(1).PositionValid);
    EXPECT_EQ(Run(fn, cur), 0);
    EXPECT_EQ(cur, NumberedEntry(before.Ref + (forward ? 1 : -1)));
  }
  platform::SetFileServices(nullptr);
}

// Keys changed under a walk: the walk goes on from the caller's entry.
TEST_F(SearchTest, WalkSurvivesChangesOfTheIndex) {
  for (int i = 1; i <= 300; ++i) {
    AddKey(fb_, 1, i, NumberedEntry(i).Key);
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  // Deleting each entry right after it was returned: every entry still comes once, in order.
  Entry cur;
  for (int i = 1; i <= 300; ++i) {
    ASSERT_EQ(Run(NextKey, cur), 0);
    ASSERT_EQ(cur, NumberedEntry(i));
    if (i % 2 == 0) {
      DeleteKey(fb_, 1, cur.Ref, cur.Key);
      ASSERT_TRUE(EngineOk);
    }
  }
  EXPECT_EQ(Run(NextKey, cur), 10250);
  // Backwards over the odd entries, deleting each: the one before follows.
  for (int i = 299; i >= 1; i -= 2) {
    ASSERT_EQ(Run(PrevKey, cur), 0);
    ASSERT_EQ(cur, NumberedEntry(i));
    DeleteKey(fb_, 1, cur.Ref, cur.Key);
  }
  EXPECT_EQ(Run(PrevKey, cur), 10260);
  EXPECT_EQ(fb_->Section(1).RootPage, 0);

  // An entry added right after the current one is the next one returned.
  AddKey(fb_, 1, 1, KeyString("B"));
  cur = {};
  ASSERT_EQ(Run(NextKey, cur), 0);
  AddKey(fb_, 1, 2, KeyString("C"));
  AddKey(fb_, 1, 3, KeyString("BB"));
  ASSERT_EQ(Run(NextKey, cur), 0);
  EXPECT_EQ(cur, (Entry{KeyString("BB"), 3}));
}

TEST_F(SearchTest, ChangesOfOneIndexLeaveAnotherAlone) {
  for (int i = 1; i <= 100; ++i) AddKey(fb_, 2, i, NumberedEntry(i).Key);
  Entry cur{KeyString("0040"), 0};
  ASSERT_EQ(Run(SearchKey, cur, 2), 0);
  // Enough insertions into index 1 to split pages and push index 2's pages out of the buffer.
  for (int i = 1; i <= 2000; ++i) AddKey(fb_, 1, i, NumberedEntry(i).Key);
  EXPECT_TRUE(fb_->Section(2).PositionValid);
  fb_->Section(2).SequentialAllowed = false;  // so a lost position would show as 10255
  ASSERT_EQ(Run(NextKey, cur, 2), 0);
  EXPECT_EQ(cur, NumberedEntry(41));
}

// Damaged trees end in an error instead of looping or running past the path.
TEST_F(SearchTest, DamagedTreesEndInAnError) {
  struct Case {
    const char* name;
    std::int32_t leftmost, child;  // 0 = the page itself
  } cases[] = {
      {"a page that is its own child", 0, 0},
      {"a child beyond the index", 4000, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t p = 0;
    IndexPage* page = nullptr;
    ClearStatus();
    ASSERT_TRUE(NewPage(fb_, p, page, 1));
    page->ItemCount = 1;
    page->LeftmostChild = c.leftmost ? c.leftmost : p;
    page->Items[1] = {1, c.child ? c.child : p, KeyString("M")};
    MarkDirty(page);
    fb_->Section(1).RootPage = p;
    fb_->Section(1).PathDepth = 0;
    Entry cur{KeyString("A"), 0};
    EXPECT_EQ(Run(NextKey, cur), 10170);
    fb_->Section(1).PathDepth = 0;
    EXPECT_EQ(Run(PrevKey, cur), 10170);
    EXPECT_EQ(Run(SearchKey, cur), 10170);
    cur = {KeyString("Z"), 0};
    EXPECT_EQ(Find(cur, 0), 10170);
    EXPECT_LE(fb_->Section(1).PathDepth, MaxHeight);
  }
}

}  // namespace
}  // namespace tamblin::test
