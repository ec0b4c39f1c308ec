// Index trees of an exact shape, built page by page through the page buffer, for tests that
// need a given layout (or a damaged one) rather than what a series of insertions produces.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/fileblock.h"
#include "engine/call_guard.h"
#include "index/page_buffer.h"

namespace tamblin::test {

struct Entry {
  KeyString Key;
  RecordRef Ref = 0;
  friend bool operator==(const Entry& a, const Entry& b) { return a.Key == b.Key && a.Ref == b.Ref; }
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "(" << e.Key.Str() << ", " << e.Ref << ")";
}

// A page to build: its entries and, for an interior page, one child more than entries.
struct TreeNode {
  std::vector<Entry> Items;
  std::vector<TreeNode> Children;
};

// Four-digit keys "0001", "0002", ...; entry i has reference i.
inline Entry NumberedEntry(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", i);
  return {KeyString(text), i};
}

// A tree whose pages at depth d hold itemsPerLevel[d - 1] items, numbered in key order from
// `next` on.
inline TreeNode UniformTree(const std::vector<int>& itemsPerLevel, int& next, std::size_t level = 0) {
  TreeNode node;
  bool leaf = level + 1 == itemsPerLevel.size();
  for (int i = 0; i < itemsPerLevel[level]; ++i) {
    if (!leaf) node.Children.push_back(UniformTree(itemsPerLevel, next, level + 1));
    node.Items.push_back(NumberedEntry(next++));
  }
  if (!leaf) node.Children.push_back(UniformTree(itemsPerLevel, next, level + 1));
  return node;
}

inline TreeNode UniformTree(const std::vector<int>& itemsPerLevel) {
  int next = 1;
  return UniformTree(itemsPerLevel, next);
}

inline void CollectEntries(const TreeNode& node, std::vector<Entry>& out) {
  for (std::size_t i = 0; i <= node.Items.size(); ++i) {
    if (!node.Children.empty()) CollectEntries(node.Children[i], out);
    if (i < node.Items.size()) out.push_back(node.Items[i]);
  }
}

inline std::vector<Entry> EntriesOf(const TreeNode& node) {
  std::vector<Entry> out;
  CollectEntries(node, out);
  return out;
}

// Writes the children first, then the page itself, so that the page pointer is filled
// right after NewPage handed it out. Returns the page number.
inline std::int32_t BuildPages(Fileblock fb, int k, const TreeNode& node) {
  std::vector<std::int32_t> children;
  for (const TreeNode& child : node.Children) children.push_back(BuildPages(fb, k, child));
  std::int32_t number = 0;
  IndexPage* page = nullptr;
  EXPECT_TRUE(NewPage(fb, number, page, k)) << EngineError;
  if (!page) return 0;
  page->ItemCount = static_cast<std::uint16_t>(node.Items.size());
  page->LeftmostChild = children.empty() ? 0 : children[0];
  for (std::size_t i = 0; i < node.Items.size(); ++i) {
    PageItem& item = page->Items[i + 1];
    item.Key = node.Items[i].Key;
    item.Ref = node.Items[i].Ref;
    item.Child = children.empty() ? 0 : children[i + 1];
  }
  MarkDirty(page);
  return number;
}

// Makes the tree the content of index k, which must be empty.
inline void InstallTree(Fileblock fb, int k, const TreeNode& root) {
  SectionDescriptor& s = fb->Section(k);
  s.RootPage = BuildPages(fb, k, root);
  s.KeyCount = static_cast<std::int32_t>(EntriesOf(root).size());
  s.HeaderChanged = true;
  s.PositionValid = false;
}

}  // namespace tamblin::test
