// Key insertion: exact page shapes and page numbers of splits and of balancing with a
// neighbour, duplicates, key lengths and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "support/test_support.h"
#include "update_fixture.h"

namespace tamblin::test {
namespace {

using InsertTest = UpdateTest;

void Add(Fileblock fb, const Entry& e) {
  AddKey(fb, 1, e.Ref, e.Key);
  ASSERT_TRUE(EngineOk) << e << ": " << EngineError;
}

TEST_F(InsertTest, FirstKeyMakesALeafRootAndThe63rdSplitsIt) {
  std::vector<Entry> added;
  for (int i = 1; i <= 63; ++i) {
    added.push_back(Numbered(i));
    Add(fb_, added.back());
    if (i == 1) {
      IndexPage root = PageCopy(Index().RootPage);
      EXPECT_EQ(Index().RootPage, 1);
      EXPECT_EQ(root.ItemCount, 1);
      EXPECT_EQ(root.LeftmostChild, 0);
    }
    if (i == 62) {
      EXPECT_EQ(PageCopy(1).ItemCount, 62);
    }
  }
  // Items 1..31 stay in page 1, item 32 moves up into the new root (page 3), 33..63 go to page 2.
  EXPECT_EQ(Index().RootPage, 3);
  EXPECT_EQ(Index().SlotCount, 3);
  IndexPage root = PageCopy(3);
  ASSERT_EQ(root.ItemCount, 1);
  EXPECT_EQ(root.Items[1].Key.Str(), "000032");
  EXPECT_EQ(Children(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(ChildCounts(), (std::vector<int>{31, 31}));
  ExpectHolds(added);
}

// A full leaf takes one more entry: through the one neighbour its parent offers (the right
// sibling, the left one for the last child) when that has room, else by a split whose new
// page goes right of the full one.
struct OverflowCase {
  const char* name;
  std::vector<int> leaves;
  int leaf;   // the full leaf taking the entry
  int after;  // the new entry follows this many of its items
  std::vector<int> counts;
  std::vector<std::int32_t> children;
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

class OverflowTest : public UpdateTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(OverflowTest, ShapesAndPages) {
  const OverflowCase& c = GetParam();
  TreeNode tree = TwoLevelTree(c.leaves);
  InstallTree(fb_, 1, tree);
  const std::vector<Entry>& leaf = tree.Children[c.leaf].Items;
  int n = c.after == 0 ? std::stoi(leaf.front().Key.Str()) - 5
                       : std::stoi(leaf[c.after - 1].Key.Str()) + 5;
  std::vector<Entry> expected = EntriesOf(tree);
  expected.push_back(Numbered(n));
  std::int32_t slots = Index().SlotCount;

  Add(fb_, Numbered(n));
  EXPECT_EQ(ChildCounts(), c.counts);
  EXPECT_EQ(Children(), c.children);
  EXPECT_EQ(Index().SlotCount, slots + static_cast<std::int32_t>(c.counts.size() - c.leaves.size()));
  EXPECT_EQ(Index().RootPage, static_cast<std::int32_t>(c.leaves.size()) + 1);
  ExpectHolds(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Insert, OverflowTest,
    ::testing::Values(
        // Right sibling of 61 (M 63, K 1): P keeps 62, its last item goes up, S is full.
        OverflowCase{"Right61", {62, 61}, 0, 1, {62, 62}, {1, 2}},
        OverflowCase{"Right61NewItemGoesUp", {62, 61}, 0, 62, {62, 62}, {1, 2}},
        // Right sibling of 40 (M 53, K 11).
        OverflowCase{"Right40First", {62, 40}, 0, 0, {52, 51}, {1, 2}},
        OverflowCase{"Right40Last", {62, 40}, 0, 62, {52, 51}, {1, 2}},
        OverflowCase{"RightOfMiddle", {31, 62, 40}, 1, 20, {31, 52, 51}, {1, 2, 3}},
        // The last child tries its left sibling: 31 there gives 47 and 47.
        OverflowCase{"LastChildLeft31", {31, 62}, 1, 30, {47, 47}, {1, 2}},
        OverflowCase{"LastChildLeft31First", {31, 62}, 1, 0, {47, 47}, {1, 2}},
        OverflowCase{"LastChildLeft61", {61, 62}, 1, 62, {62, 62}, {1, 2}},
        // The one neighbour is full: split, whatever the page on the other side holds.
        OverflowCase{"LastChildLeftFull", {62, 62}, 1, 62, {62, 31, 31}, {1, 2, 4}},
        OverflowCase{"SplitNewBeforeMiddle", {62, 62}, 0, 30, {31, 31, 62}, {1, 4, 2}},
        OverflowCase{"SplitNewGoesUp", {62, 62}, 0, 31, {31, 31, 62}, {1, 4, 2}},
        OverflowCase{"SplitNewAfterMiddle", {62, 62}, 0, 32, {31, 31, 62}, {1, 4, 2}},
        OverflowCase{"MiddleTriesOnlyTheRight", {31, 62, 62}, 1, 0, {31, 31, 31, 62}, {1, 2, 5, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsertTest, SplitsReachTheRootAndKeepEveryPageHalfFull) {
  // 62 full leaves under a full root: the next entry into the first leaf splits it, then
  // the root, giving a tree of three levels.
  std::vector<int> leaves(PageSize + 1, PageSize);
  TreeNode tree = TwoLevelTree(leaves);
  InstallTree(fb_, 1, tree);
  std::vector<Entry> expected = EntriesOf(tree);
  expected.push_back(Numbered(5));
  Add(fb_, expected.back());
  IndexPage root = PageCopy(Index().RootPage);
  // Pages 1..63 the leaves, 64 the old root, 65 the new leaf, 66 the new interior page.
  EXPECT_EQ(Index().RootPage, 67);
  EXPECT_EQ(root.ItemCount, 1);
  EXPECT_EQ(ChildCounts(), (std::vector<int>{31, 31}));
  ExpectHolds(expected);
}

TEST_F(InsertTest, DuplicatesAreRefusedAndNothingChanges) {
  for (int i = 1; i <= 70; ++i) Add(fb_, Numbered(i));
  std::vector<Entry> before = Entries();
  AddKey(fb_, 1, 999, Numbered(40).Key);  // same key, another reference
  EXPECT_EQ(EngineError, 10230);
  EXPECT_EQ(ErrorClass(), 1);
  ExpectHolds(before);
}

class DuplicateKeysTest : public UpdateTest {
 protected:
  DuplicateKeysTest() : UpdateTest(64, true) {}
};

// A key names a slot of the data file: a negative reference, or one beyond its slots, is
// refused before anything changes (check would only flag it later).
TEST_F(DuplicateKeysTest, ReferencesOutsideTheDataFileAreRefused) {
  const std::int32_t slots = fb_->Section(0).SlotCount;
  for (RecordRef r : {-3, -1, slots + 1, slots + 1000}) {
    AddKey(fb_, 1, r, "A");
    EXPECT_EQ(EngineError, 10135) << r;
  }
  EXPECT_EQ(Index().KeyCount, 0);
  EXPECT_EQ(Index().RootPage, 0);
  for (RecordRef r : {0, 1, slots}) {
    AddKey(fb_, 1, r, "A");
    EXPECT_TRUE(EngineOk) << r << ": " << EngineError;
  }
  EXPECT_EQ(Index().KeyCount, 3);
}

TEST_F(DuplicateKeysTest, EqualKeysAreOrderedByReference) {
  for (RecordRef r : {12, 7, 9, 3}) Add(fb_, {KeyString("A"), r});
  AddKey(fb_, 1, 9, "A");
  EXPECT_EQ(EngineError, 10230);
  IndexPage root = PageCopy(Index().RootPage);
  std::vector<RecordRef> refs;
  for (int i = 1; i <= root.ItemCount; ++i) refs.push_back(root.Items[i].Ref);
  EXPECT_EQ(refs, (std::vector<RecordRef>{3, 7, 9, 12}));
  EXPECT_EQ(Index().KeyCount, 4);
}

TEST_F(EngineTest, KeysAreCutTo30AndMeasuredAgainstTheKeyLength) {
  Fileblock fb = MakeAndOpen("LENGTHS", 24, {30, 20});
  AddBlankRecords(fb, 3000);  // the records its keys name
  const std::string k31(31, 'x');
  struct Case {
    KeyNumber index;
    std::string key;
    std::int16_t error;
  } cases[] = {
      {1, k31, 0},  // stored as its first 30 characters
      {2, std::string(20, 'y'), 0},
      {2, std::string(21, 'y'), 10125},
      {2, k31, 10125},
  };
  for (const Case& c : cases) {
    AddKey(fb, c.index, 1, KeyString(c.key));
    EXPECT_EQ(EngineError, c.error) << c.index << " " << c.key.size();
  }
  IndexPage* page = nullptr;
  ASSERT_TRUE(GetPage(fb, 1, fb->Section(1).RootPage, page));
  EXPECT_EQ(page->Items[1].Key.Str(), std::string(30, 'x'));
  EXPECT_EQ(fb->Section(2).KeyCount, 1);
}

TEST_F(InsertTest, GuardRefusals) {
  struct Case {
    KeyNumber key;
    std::int16_t error;
  } cases[] = {{0, 10164}, {2, 10164}, {257, 10164}};
  for (const Case& c : cases) {
    AddKey(fb_, c.key, 1, "K");
    EXPECT_EQ(EngineError, c.error) << c.key;
  }
  CloseFileblock(fb_);
  OpenFileblock(fb_, "UPDATE", true, false, false, false);
  ASSERT_TRUE(EngineOk);
  AddKey(fb_, 1, 1, "K");
  EXPECT_EQ(EngineError, 10065);
  EXPECT_EQ(Index().KeyCount, 0);
}

TEST_F(InsertTest, WalkContinuesFromTheCallersEntryAfterAnInsertion) {
  for (int i : {10, 20, 30}) Add(fb_, Numbered(i));
  RecordRef ref = 0;
  KeyString key;
  NextKey(fb_, 1, ref, key);
  ASSERT_EQ(key.Str(), "000010");
  Add(fb_, Numbered(15));
  Add(fb_, Numbered(5));
  NextKey(fb_, 1, ref, key);
  EXPECT_EQ(key.Str(), "000015");
  EXPECT_EQ(ref, 15);
}

TEST_F(InsertTest, ChangesReachTheFileAtTheFlush) {
  std::vector<Entry> added;
  for (int i = 200; i >= 1; --i) added.push_back(Numbered(i));
  for (const Entry& e : added) Add(fb_, e);
  Reopen(fb_, "UPDATE");
  ExpectHolds(added);
}

}  // namespace
}  // namespace tamblin::test
