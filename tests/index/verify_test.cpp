// The structural check: clean on sound Fileblocks, and every kind of damage named.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/fileblock.h"
#include "index/index_page.h"
#include "index/page_buffer.h"
#include "index/tree_fixture.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

// Builds one sound Fileblock, checks that verification reports nothing on it, then breaks it in
// one way at a time and expects error 10170 with a report naming the break. Each test gets its own
// Fileblock from the fixture's SetUp, so damages don't add up. The damage table pairs a function
// that alters the open Fileblock, its buffered pages or its files with the start of the line
// expected back. Page numbers and keys in those lines follow from the order in which SetUp
// allocates and frees, so a change there means reworking the table.
std::string Joined(const std::vector<std::string>& reports) {
  std::string all;
  for (const auto& r : reports) all += r + "\n";
  return all;
}

// A sound Fileblock: records 1..5 with 2 and 4 deleted (data chain 4, 2); index 1 a tree of
// leaves 1..3 under root 4 (entries 0001..0095) with pages 6 and 5 on its free chain;
// index 2 (duplicates) a single leaf, page 1.
class VerifyFixture : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("VERIFY", 30, {5, 5}, {false, true});
    for (int i = 1; i <= 5; ++i) {
      RecordRef ref = 0;
      AddRecord(fb_, ref, Record(30, "r").data());
      // No key is added for these records: the trees are installed by hand below. Index 1 thus
      // ends up with 95 entries beside three live records, and the check still has to come back
      // clean.
      ASSERT_TRUE(EngineOk);
    }
    DeleteRecord(fb_, 2);
    DeleteRecord(fb_, 4);
    InstallTree(fb_, 1, UniformTree({2, 31}));
    std::int32_t p5 = 0, p6 = 0;
    IndexPage *page5 = nullptr, *page6 = nullptr;
    ASSERT_TRUE(NewPage(fb_, p5, page5, 1));
    ASSERT_TRUE(NewPage(fb_, p6, page6, 1));
    // Freeing 5 before 6 makes 6 the head of the chain, which runs 6, 5, end. The index chain
    // damages and the page numbers of the deep tree depend on this order.
    ASSERT_TRUE(FreePage(page5));
    ASSERT_TRUE(FreePage(page6));
    // The two equal keys stand in ascending reference order, 3 before 5, as an index with
    // duplicates needs.
    InstallTree(fb_, 2, TreeNode{{{KeyString("A"), 3}, {KeyString("A"), 5}, {KeyString("B"), 1}}, {}});
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  // Marks the page dirty before handing it out, so that a caller may change it in place. The mere
  // fetch puts the page in the buffer, which is all the "free page buffered" damage does.
  IndexPage* Page(int k, std::int32_t p) {
    IndexPage* page = nullptr;
    EXPECT_TRUE(GetPage(fb_, k, p, page)) << EngineError;
    MarkDirty(page);
    return page;
  }
  // Writes the slot's first four bytes directly: PutRecord refuses to write over a free slot.
  void SetRecordLink(RecordRef ref, std::int32_t link) {
    std::uint8_t bytes[4];
    Put32(bytes, link);
    // Slot 0 is the header, so record 4 of length 30 starts at byte 120.
    WriteAt(fb_->DataFile, ref * fb_->RecordLength(), 4, bytes);
    ASSERT_TRUE(EngineOk);
  }
  // Goes to the index file directly, since fetching a free page through Page would itself be
  // reported as damage.
  void SetPageLink(int k, std::int32_t p, std::int32_t link) {
    std::uint8_t bytes[4];
    Put32(bytes, link);
    WriteAt(fb_->IndexFile, PagePosition(*fb_, k, p), 4, bytes);
    ASSERT_TRUE(EngineOk);
  }
  // Public, like the helpers, because the damage functions reach it from outside the class.
  Fileblock fb_ = nullptr;
};

class VerifyTest : public VerifyFixture {};

TEST_F(VerifyTest, SoundFileblocksAreClean) {
  EXPECT_EQ(Joined(VerifyFileblock(fb_)), "");
  EXPECT_TRUE(EngineOk);
  Reopen(fb_, "VERIFY");  // now every page comes from the file
  EXPECT_EQ(Joined(VerifyFileblock(fb_)), "");
  EXPECT_TRUE(EngineOk);

  // No index at all, then one index without entries: neither may be taken for damage.
  Fileblock bare = MakeAndOpen("BARE", 22);
  EXPECT_TRUE(VerifyFileblock(bare).empty());
  Fileblock empty = MakeAndOpen("EMPTY", 22, {30});
  EXPECT_TRUE(VerifyFileblock(empty).empty());
  EXPECT_TRUE(EngineOk);
}

TEST_F(VerifyTest, GuardAndReadFailures) {
  EXPECT_TRUE(VerifyFileblock(nullptr).empty());
  EXPECT_EQ(EngineError, 10445);
  EXPECT_TRUE(VerifyFileblock(NoFileblock).empty());
  EXPECT_EQ(EngineError, 10445);

  // Reopening empties the page buffer, so the check has to read from the file and the third read
  // can be made to fail.
  Reopen(fb_, "VERIFY");
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  faults.Fail(platform::FileCall::Read, 3, platform::DriveNotReady);
  auto reports = VerifyFileblock(fb_);
  EXPECT_EQ(EngineError, 10110);  // the read's own code, not 10170
  EXPECT_NE(Joined(reports).find("cannot be read (error 10110)"), std::string::npos) << Joined(reports);
  // The fault object is local to the test, so the normal file services must be back before it goes
  // out of scope.
  platform::SetFileServices(nullptr);
}

struct Damage {
  const char* name;
  std::function<void(VerifyFixture&)> inject;
  const char* report;  // a line of the result starts with this
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class VerifyDamageTest : public VerifyFixture, public ::testing::WithParamInterface<Damage> {};

TEST_P(VerifyDamageTest, IsReported) {
  GetParam().inject(*this);
  auto reports = VerifyFileblock(fb_);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, 10170);
  bool named = false;
  // rfind from position 0 matches only at the start of the line. One matching line is enough, as
  // one damage can bring several reports: pointing the root's last child at page 2 both reaches
  // page 2 twice and loses page 3.
  for (const auto& r : reports) named = named || r.rfind(GetParam().report, 0) == 0;
  EXPECT_TRUE(named) << "expected: " << GetParam().report << "\ngot:\n" << Joined(reports);
}

// Returns a reference, so assignments change the open Fileblock's own counts. Section 0 is the
// data file, 1 and 2 are the indexes.
SectionDescriptor& Sec(VerifyFixture& f, int k) { return f.fb_->Section(k); }
TreeNode Leaf(int first, int n) {
  TreeNode leaf;
  for (int i = first; i < first + n; ++i) leaf.Items.push_back(NumberedEntry(i));
  return leaf;
}
// A left spine of single-item pages, `depth` levels, each with a leaf on its right.
TreeNode Spine(int depth, int& next) {
  // Keys are drawn from `next` in tree order, left subtree, separator, right leaf, so they ascend:
  // depth 2 gives leaf 1, separator 2, leaf 3. Depth 9 makes 17 pages of one item each.
  if (depth == 1) return Leaf(next++, 1);
  TreeNode node;
  node.Children.push_back(Spine(depth - 1, next));
  node.Items.push_back(NumberedEntry(next++));
  node.Children.push_back(Leaf(next++, 1));
  return node;
}

// Items of a page count from 1. In index 1, page 1 holds 0001..0031, the root's item 1 is 0032 and
// page 2 starts at 0033. Raising that separator to 0035 therefore puts page 2's first key below
// it, and lowering it to 0030 puts page 1's item 31 above it. Likewise, giving the first "A" of
// index 2 reference 6 leaves item 2, with reference 5, out of order.
const Damage kDamages[] = {
    {"data chain loop", [](auto& f) { f.SetRecordLink(4, 4); },
     "data file: free chain loops back to slot 4"},
    {"data chain wild link", [](auto& f) { f.SetRecordLink(4, 99); },
     "data file: free chain link of slot 4 99 outside 1..5"},
    {"data chain FreeLink 0", [](auto& f) { f.SetRecordLink(2, 0); },
     "data file: free slot 2 has FreeLink 0"},
    {"data FreeCount", [](auto& f) { Sec(f, 0).FreeCount = 3; },
     "data file: FreeCount is 3 but the free chain holds 2"},
    {"data chain head", [](auto& f) { Sec(f, 0).FreeHead = 6; },
     "data file: free chain head 6 outside 1..5"},
    {"index chain loop", [](auto& f) { f.SetPageLink(1, 5, 6); },
     "index 1: free chain loops back to page 6"},
    {"index FreeCount", [](auto& f) { Sec(f, 1).FreeCount = 1; },
     "index 1: FreeCount is 1 but the free chain holds 2"},
    {"free page buffered", [](auto& f) { f.Page(1, 6); },
     "index 1: free page 6 is held in the page buffer"},
    {"tree page on the free chain", [](auto& f) { f.SetPageLink(1, 5, 1); },
     "index 1: page 1 is in the tree and on the free chain"},
    {"page count cut", [](auto& f) { f.Page(1, 1)->ItemCount = 20; },
     "index 1: page 1 holds 20 items (at least 31 required)"},
    {"wrong KeyCount", [](auto& f) { Sec(f, 1).KeyCount = 96; },
     "index 1: KeyCount is 96 but the tree holds 95 entries"},
    {"KeyCount of an empty index", [](auto& f) { Sec(f, 2).RootPage = 0; },
     "index 2: KeyCount is 3 but the tree holds 0 entries"},
    {"keys out of order", [](auto& f) { std::swap(f.Page(1, 1)->Items[3], f.Page(1, 1)->Items[4]); },
     "index 1: page 1 item 4 is not above the item before it"},
    {"equal keys without duplicates", [](auto& f) { f.Page(1, 2)->Items[2].Key = KeyString("0033"); },
     "index 1: page 2 item 2 is not above the item before it"},
    {"duplicates out of reference order", [](auto& f) { f.Page(2, 1)->Items[1].Ref = 6; },
     "index 2: page 1 item 2 is not above the item before it"},
    {"separator above its right subtree", [](auto& f) { f.Page(1, 4)->Items[1].Key = KeyString("0035"); },
     "index 1: page 2 item 1 is not above the separator left of its subtree"},
    {"separator below its left subtree", [](auto& f) { f.Page(1, 4)->Items[1].Key = KeyString("0030"); },
     "index 1: page 1 item 31 is not below the separator right of its subtree"},
    {"key longer than the index's", [](auto& f) { f.Page(1, 3)->Items[31].Key = KeyString("0095zz"); },
     "index 1: page 3 item 31 has a key of 6 bytes (key length 5)"},
    {"page reached twice", [](auto& f) { f.Page(1, 4)->Items[2].Child = 2; },
     "index 1: page 2 is reached more than once"},
    {"lost page", [](auto& f) { f.Page(1, 4)->Items[2].Child = 2; },
     "index 1: pages neither in the tree nor on the free chain: 1 (the first is page 3)"},
    {"cycle back to the root", [](auto& f) {
       IndexPage* leaf = f.Page(1, 3);
       leaf->LeftmostChild = 4;
       // Every child is set, not just the leftmost, so the page passes for an interior one and the
       // walk comes back to root page 4.
       for (int i = 1; i <= leaf->ItemCount; ++i) leaf->Items[i].Child = 4;
     },
     "index 1: page 4 is reached more than once"},
    {"wild child", [](auto& f) { f.Page(1, 4)->LeftmostChild = 99999; },
     "index 1: page number 99999 outside 1..6"},
    {"wild root", [](auto& f) { Sec(f, 1).RootPage = -3; },
     "index 1: root page number -3 outside 1..6"},
    {"leaf with a child", [](auto& f) { f.Page(1, 2)->Items[5].Child = 3; },
     "index 1: page 2 is a leaf but item 5 has a child"},
    {"interior page without a child", [](auto& f) { f.Page(1, 4)->Items[1].Child = 0; },
     "index 1: page 4 is interior but has no child after item 1"},
    {"leaves at two depths", [](auto& f) {
       TreeNode root;
       // The left child is a leaf at depth 2, while the right one is an interior page whose two
       // leaves lie at depth 3.
       root.Children = {Leaf(1, 31), UniformTree({1, 31})};
       root.Items = {NumberedEntry(0)};
       Sec(f, 2) = SectionDescriptor{};  // (the leaf of index 2 is left lost; not the point)
       Sec(f, 2).SlotLength = Sec(f, 1).SlotLength;
       Sec(f, 2).KeyLength = 5;
       // Places index 2's page behind index 1's in each row; both have the same length because the
       // key lengths are equal.
       Sec(f, 2).SectionOffset = Sec(f, 1).SlotLength;
       // Page 1 counts as used, so the new tree starts at page 2: the shallow leaf is 2, the deep
       // ones are 3 and 4.
       Sec(f, 2).SlotCount = 1;
       InstallTree(f.fb_, 2, root);
     },
     "index 2: leaf page 4 lies at depth 3, other leaves at depth 2"},
    {"deeper than eight levels", [](auto& f) {
       int next = 1;
       // Children get their pages before their parents, so the deepest left leaf takes the free
       // chain's head, page 6.
       InstallTree(f.fb_, 1, Spine(9, next));
     },
     // pages 6 and 5 come from the free chain
     "index 1: page 6 lies at depth 9, deeper than 8 levels"},
    {"more pages than rows", [](auto& f) { Sec(f, 1).SlotCount = f.fb_->RowCount + 1; },
     "index 1: SlotCount 7 does not fit the 6 page rows of the index file"},
    {"counts far beyond the file", [](auto& f) {  // must not scan a billion page numbers
       // Raising both counts together keeps them consistent with each other, so only the real
       // length of the index file shows the damage.
       f.fb_->RowCount = Sec(f, 1).SlotCount = 1000000000;
       Sec(f, 1).FreeHead = 999999999;
     },
     "index file: 6 page rows where 1000000000 are in use"},
};

INSTANTIATE_TEST_SUITE_P(Damages, VerifyDamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // GoogleTest allows only letters, digits and underscores here, and
                           // names must stay distinct after the replacement: "data FreeCount"
                           // becomes data_FreeCount.
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace tamblin::test
