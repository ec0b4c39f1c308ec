// Key deletion: exact shapes of borrowing and merging on both sides, replacement by the
// predecessor, root removal, freed pages, duplicates and refusals; and long runs of
// insertions and deletions through the smallest page buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "support/test_support.h"
#include "update_fixture.h"

namespace tamblin::test {
namespace {

using DeleteTest = UpdateTest;

void Delete(Fileblock fb, const Entry& e) {
  DeleteKey(fb, 1, e.Ref, e.Key);
  ASSERT_TRUE(EngineOk) << e << ": " << EngineError;
}

// One entry goes from a two-level tree whose leaves are 1..n and whose root is page n + 1.
struct RemovalCase {
  const char* name;
  std::vector<int> leaves;
  int leaf;  // -1: the root's first item
  int item;
  std::vector<int> counts;  // of the root's subtrees; one number: the tree is one leaf
  std::vector<std::int32_t> children;  // the root's subtrees, or the one page left
  std::int32_t freed;
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class RemovalTest : public UpdateTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalTest, ShapesAndPages) {
  const RemovalCase& c = GetParam();
  TreeNode tree = TwoLevelTree(c.leaves);
  InstallTree(fb_, 1, tree);
  const Entry gone = c.leaf < 0 ? tree.Items[c.item - 1] : tree.Children[c.leaf].Items[c.item - 1];
  std::vector<Entry> expected = EntriesOf(tree);
  expected.erase(std::find(expected.begin(), expected.end(), gone));

  Delete(fb_, gone);
  if (c.counts.size() == 1) {
    EXPECT_EQ(Index().RootPage, c.children[0]);
    IndexPage root = PageCopy(Index().RootPage);
    EXPECT_EQ(root.ItemCount, c.counts[0]);
    EXPECT_TRUE(root.IsLeaf());
  } else {
    EXPECT_EQ(Index().RootPage, static_cast<std::int32_t>(c.leaves.size()) + 1);
    EXPECT_EQ(ChildCounts(), c.counts);
    EXPECT_EQ(Children(), c.children);
  }
  EXPECT_EQ(Index().FreeCount, c.freed);
  ExpectHolds(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Delete, RemovalTest,
    ::testing::Values(
        RemovalCase{"NoUnderflow", {40, 31}, 0, 7, {39, 31}, {1, 2}, 0},
        // A page of 30 borrows from its right sibling so that both end even...
        RemovalCase{"BorrowRight32", {31, 32}, 0, 1, {31, 31}, {1, 2}, 0},
        RemovalCase{"BorrowRight40", {31, 40}, 0, 31, {35, 35}, {1, 2}, 0},
        RemovalCase{"BorrowRight62", {31, 62}, 0, 15, {46, 46}, {1, 2}, 0},
        // ...or takes it in with the separator when it has nothing to spare.
        RemovalCase{"MergeRight", {31, 31, 31}, 0, 3, {62, 31}, {1, 3}, 1},
        RemovalCase{"MiddleUsesOnlyTheRight", {62, 31, 31}, 1, 31, {62, 62}, {1, 2}, 1},
        // The last subtree turns to its left sibling.
        RemovalCase{"BorrowLeft32", {32, 31}, 1, 1, {31, 31}, {1, 2}, 0},
        RemovalCase{"BorrowLeft40", {40, 31}, 1, 31, {35, 35}, {1, 2}, 0},
        RemovalCase{"BorrowLeft62", {62, 31}, 1, 10, {46, 46}, {1, 2}, 0},
        RemovalCase{"MergeLeft", {31, 31, 31}, 2, 31, {31, 62}, {1, 2}, 1},
        // A merge that empties the root removes it: one page of 62 is left.
        RemovalCase{"MergeRightRootGoes", {31, 31}, 0, 20, {62}, {1}, 2},
        RemovalCase{"MergeLeftRootGoes", {31, 31}, 1, 1, {62}, {1}, 2},
        // An interior entry is replaced by its predecessor from the leaf on its left.
        RemovalCase{"Predecessor", {40, 31}, -1, 1, {39, 31}, {1, 2}, 0},
        RemovalCase{"PredecessorThenMerge", {31, 31}, -1, 1, {62}, {1}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeleteTest, InteriorMergeRemovesTheRoot) {
  // Root of one item over two interior pages of 31 items, each over 32 leaves of 31. Pages
  // 1..32 and 34..65 are the leaves, 33 and 66 the interior pages, 67 the root.
  TreeNode tree = UniformTree({1, 31, 31});
  InstallTree(fb_, 1, tree);
  std::vector<Entry> expected = EntriesOf(tree);
  Delete(fb_, expected.front());
  expected.erase(expected.begin());
  // Leaf 2 merges into leaf 1, page 66 into page 33, and the empty root goes.
  EXPECT_EQ(Index().RootPage, 33);
  EXPECT_EQ(PageCopy(33).ItemCount, 62);
  EXPECT_EQ(PageCopy(1).ItemCount, 62);
  EXPECT_EQ(Index().FreeCount, 3);
  EXPECT_EQ(Index().FreeHead, 67);
  ExpectHolds(expected);
}

TEST_F(DeleteTest, TheOnlyKeyFreesTheRootAndTheNextAddTakesItBack) {
  AddKey(fb_, 1, 5, "A");
  Delete(fb_, {KeyString("A"), 5});
  EXPECT_EQ(Index().RootPage, 0);
  EXPECT_EQ(Index().KeyCount, 0);
  EXPECT_EQ(Index().FreeHead, 1);
  EXPECT_EQ(Index().FreeCount, 1);
  AddKey(fb_, 1, 6, "B");
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(Index().RootPage, 1);
  EXPECT_EQ(Index().FreeCount, 0);
  EXPECT_EQ(Index().SlotCount, 1);
  ExpectHolds({{KeyString("B"), 6}});
}

// Without duplicates the key alone decides which entry goes; with them the reference too.
TEST_F(DeleteTest, MatchingWithoutDuplicates) {
  AddKey(fb_, 1, 7, "A");
  DeleteKey(fb_, 1, 99, "A");
  EXPECT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Index().KeyCount, 0);
}

class DuplicateDeleteTest : public UpdateTest {
 protected:
  DuplicateDeleteTest() : UpdateTest(64, true) {}
};

TEST_F(DuplicateDeleteTest, MatchingWithDuplicates) {
  for (RecordRef r : {7, 8}) AddKey(fb_, 1, r, "A");
  DeleteKey(fb_, 1, 99, "A");
  EXPECT_EQ(EngineError, 10220);
  Delete(fb_, {KeyString("A"), 7});
  ExpectHolds({{KeyString("A"), 8}});
}

TEST_F(DeleteTest, RefusalsChangeNothing) {
  for (int i = 1; i <= 80; ++i) AddKey(fb_, 1, i, Numbered(i).Key);
  std::vector<Entry> before = Entries();
  struct Case {
    KeyNumber index;
    KeyString key;
    std::int16_t error;
  } cases[] = {
      {1, Numbered(81).Key, 10220},
      {1, KeyString("0000010"), 10220},  // longer than the key length: simply not found
      {1, KeyString(""), 10220},
      {0, Numbered(1).Key, 10164},
      {2, Numbered(1).Key, 10164},
  };
  for (const Case& c : cases) {
    DeleteKey(fb_, c.index, 1, c.key);
    EXPECT_EQ(EngineError, c.error) << c.key.Str();
  }
  EXPECT_EQ(ErrorClassOf(10220), 1);
  ExpectHolds(before);
  CloseFileblock(fb_);
  OpenFileblock(fb_, "UPDATE", true, false, false, false);
  ASSERT_TRUE(EngineOk);
  DeleteKey(fb_, 1, 1, Numbered(1).Key);
  EXPECT_EQ(EngineError, 10065);
  EXPECT_EQ(Index().KeyCount, 80);
}

// A refused change in save mode still ends its journal.
TEST_F(EngineTest, SaveModeRefusalsLeaveAnEmptyJournal) {
  Fileblock fb = MakeAndOpen("SAVED", 24, {6}, {}, true);
  AddBlankRecords(fb, 3000);  // the records its keys name
  AddKey(fb, 1, 1, "A");
  ASSERT_TRUE(EngineOk) << EngineError;
  AddKey(fb, 1, 2, "A");
  EXPECT_EQ(EngineError, 10230);
  EXPECT_EQ(FileLength("SAVED.DIA"), 1);
  DeleteKey(fb, 1, 1, "B");
  EXPECT_EQ(EngineError, 10220);
  EXPECT_EQ(FileLength("SAVED.DIA"), 1);
  DeleteKey(fb, 1, 1, "A");
  EXPECT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(FileLength("SAVED.DIA"), 1);
  EXPECT_EQ(fb->Section(1).KeyCount, 0);
}

// Trees of three levels built and torn down in random order with only 8 buffer pages, so
// that every step reads, evicts and writes pages; checked against the expected entries.
class SmallBufferTest : public UpdateTest {
 protected:
  SmallBufferTest() : UpdateTest(8) {}
};

TEST_F(SmallBufferTest, RandomInsertionsAndDeletions) {
  constexpr int Count = 5000;  // more than two levels of 62 can hold
  std::vector<Entry> all;
  for (int i = 1; i <= Count; ++i) all.push_back(Numbered(i));
  std::mt19937 random(20240611);
  std::shuffle(all.begin(), all.end(), random);
  for (int i = 0; i < Count; ++i) {
    AddKey(fb_, 1, all[i].Ref, all[i].Key);
    ASSERT_TRUE(EngineOk) << i << ": " << EngineError;
  }
  ExpectHolds(all);
  ASSERT_GE(PageCopy(PageCopy(Index().RootPage).LeftmostChild).LeftmostChild, 1);  // 3 levels

  std::shuffle(all.begin(), all.end(), random);
  bool refilled = false;
  while (!all.empty()) {
    Delete(fb_, all.back());
    all.pop_back();
    if (all.size() % 500 == 0) ExpectHolds(all);
    // Interleave insertions, which take freed pages back from the chain.
    if (all.size() == Count / 2 && !refilled) {
      refilled = true;
      for (int i = Count + 1; i <= Count + 400; ++i) {
        all.insert(all.begin(), Numbered(i));
        AddKey(fb_, 1, i, Numbered(i).Key);
        ASSERT_TRUE(EngineOk) << i << ": " << EngineError;
      }
      Reopen(fb_, "UPDATE");
      ExpectHolds(all);
    }
  }
  EXPECT_EQ(Index().RootPage, 0);
  EXPECT_EQ(Index().FreeCount, Index().SlotCount);
  Reopen(fb_, "UPDATE");
  ExpectHolds({});
}

}  // namespace
}  // namespace tamblin::test
