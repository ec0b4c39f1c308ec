// A fixture for the insertion and deletion tests: one index of 6-byte keys, trees of given
// leaf sizes installed directly, and the tree read back page by page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "support/test_support.h"
#include "tree_fixture.h"

namespace tamblin::test {

// Six-digit keys; entry v has reference v.
inline Entry Numbered(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", v);
  return {KeyString(text), v};
}

// Keys "000010", "000020", ...: room for new keys between any two.
inline Entry Spaced(int n) { return Numbered(10 * n); }

// A two-level tree whose leaves hold the given numbers of entries, numbered in key order.
// InstallTree numbers the leaves 1, 2, ... from left to right and the root after them.
inline TreeNode TwoLevelTree(const std::vector<int>& leafCounts) {
  TreeNode root;
  int next = 1;
  for (std::size_t j = 0; j < leafCounts.size(); ++j) {
    TreeNode leaf;
    for (int i = 0; i < leafCounts[j]; ++i) leaf.Items.push_back(Spaced(next++));
    root.Children.push_back(leaf);
    if (j + 1 < leafCounts.size()) root.Items.push_back(Spaced(next++));
  }
  return root;
}

class UpdateTest : public EngineTest {
 protected:
  explicit UpdateTest(int pages = 64, bool duplicates = false)
      : EngineTest(pages), duplicates_(duplicates) {}

  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("UPDATE", 24, {6}, {duplicates_});
    AddBlankRecords(fb_, 6000);  // the records its keys name
  }

  SectionDescriptor& Index() { return fb_->Section(1); }

  // A copy of page p, taken at once since the buffer may reuse its slot.
  IndexPage PageCopy(std::int32_t p) {
    IndexPage* page = nullptr;
    EXPECT_TRUE(GetPage(fb_, 1, p, page)) << "page " << p << ": " << EngineError;
    return page ? *page : IndexPage{};
  }

  void Collect(std::int32_t p, std::vector<Entry>& out, int depth = 0) {
    if (p == 0 || depth > MaxHeight) return;
    IndexPage page = PageCopy(p);
    Collect(page.LeftmostChild, out, depth + 1);
    for (int i = 1; i <= page.ItemCount; ++i) {
      out.push_back({page.Items[i].Key, page.Items[i].Ref});
      Collect(page.Items[i].Child, out, depth + 1);
    }
  }
  std::vector<Entry> Entries() {
    std::vector<Entry> out;
    Collect(Index().RootPage, out);
    return out;
  }

  // Page numbers of the root's subtrees, left to right.
  std::vector<std::int32_t> Children() {
    IndexPage root = PageCopy(Index().RootPage);
    std::vector<std::int32_t> out;
    for (int i = 0; i <= root.ItemCount; ++i) out.push_back(root.ChildOf(i));
    return out;
  }
  std::vector<int> ChildCounts() {
    std::vector<int> out;
    for (std::int32_t p : Children()) out.push_back(PageCopy(p).ItemCount);
    return out;
  }

  // The tree holds exactly `expected` (in any order given), counted, and is sound.
  void ExpectHolds(std::vector<Entry> expected) {
    std::sort(expected.begin(), expected.end(), [&](const Entry& a, const Entry& b) {
      return CompareKeys(a.Key, b.Key, a.Ref, b.Ref, duplicates_) < 0;
    });
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(Index().KeyCount, static_cast<std::int32_t>(expected.size()));
    std::vector<std::string> faults = VerifyFileblock(fb_);
    EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front());
    ClearStatus();
  }

  bool duplicates_;
  Fileblock fb_ = nullptr;
};

}  // namespace tamblin::test
