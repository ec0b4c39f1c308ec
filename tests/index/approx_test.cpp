// Approximate positions on a scale and back, and key counts.
#include <gtest/gtest.h>

#include <string>

#include "engine/fileblock.h"
#include "index/keys.h"
#include "index/tree_fixture.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

class ApproxTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("APPROX", 30, {5, 5});
  }
  std::uint16_t Position(const KeyString& key, RecordRef ref, std::uint16_t scale, int k = 1) {
    std::uint16_t pos = 0xBEEF;
    ApproxRelativePosition(fb_, static_cast<KeyNumber>(k), pos, scale, key, ref);
    return pos;
  }
  Entry KeyAt(std::uint16_t pos, std::uint16_t scale, int k = 1) {
    Entry e{KeyString("junk"), -9};
    ApproxKeyAndRef(fb_, static_cast<KeyNumber>(k), pos, scale, e.Key, e.Ref);
    return e;
  }
  Fileblock fb_ = nullptr;
};

const Entry kBeforeFirst{KeyString(), 0};

TEST_F(ApproxTest, SinglePage) {
  InstallTree(fb_, 1, UniformTree({10}));  // keys 0001..0010
  struct {
    std::uint16_t pos;
    int item;  // 0 = before the first entry
  } toKey[] = {{0, 0}, {50, 5}, {99, 10}, {100, 10}};
  for (const auto& c : toKey) {
    EXPECT_EQ(KeyAt(c.pos, 100), c.item ? NumberedEntry(c.item) : kBeforeFirst) << c.pos;
    EXPECT_TRUE(EngineOk);
  }
  struct {
    const char* key;
    std::uint16_t pos;
  } toPos[] = {
      {"0004", 36},  // 4 * 48 * 101 div 528
      {"", 0},       // smaller than every key
      {"0099", 91},  // greater than every key: 480 * 101 div 528
      {"0004x", 36}, // not present: where it would be
  };
  for (const auto& c : toPos) EXPECT_EQ(Position(KeyString(c.key), 0, 100), c.pos) << c.key;
}

TEST_F(ApproxTest, TwoLevels) {
  // Root of 10 items over 11 children of 40: child i holds entries 41i+1 .. 41i+40, and
  // root item i is entry 41i.
  InstallTree(fb_, 1, UniformTree({10, 40}));
  // Under root item 4 (entry 164) at R = 20: between entries 184 and 185.
  EXPECT_EQ(Position(KeyString("0184x"), 0, 100), 41);
  EXPECT_EQ(Position(KeyString("0451"), 0, 100), 100);  // N = D gives Scale + 1, clipped
  EXPECT_EQ(Position(KeyString("0164"), 0, 100), 36);   // a match in the root: 48 * 4
  EXPECT_EQ(Position(KeyString("0000"), 0, 100), 0);
  // The 20th item under root item 5.
  EXPECT_EQ(KeyAt(50, 100), NumberedEntry(5 * 41 + 20));
  // The rounding term (D div Scale, halved up) moves both ends inwards: T = 3 and T = 525.
  EXPECT_EQ(KeyAt(0, 100), NumberedEntry(3));
  EXPECT_EQ(KeyAt(100, 100), NumberedEntry(448));

  EXPECT_EQ(KeyAt(0, 1000), kBeforeFirst);  // only a scale longer than D reaches T = 0
}

// With children of 31 items and the scale as long as the estimate (D = 528), the first two
// entries of the leftmost child map to the first units one to one, both ways; the plain
// rounding would give the first entry 2 and unit 2 the first entry.
TEST_F(ApproxTest, FirstEntriesOfTheLeftmostChild) {
  InstallTree(fb_, 1, UniformTree({10, 31}));
  EXPECT_EQ(Position(NumberedEntry(1).Key, 0, 528), 1);
  EXPECT_EQ(Position(NumberedEntry(2).Key, 0, 528), 3);
  EXPECT_EQ(KeyAt(1, 528), NumberedEntry(1));
  EXPECT_EQ(KeyAt(2, 528), NumberedEntry(2));
  EXPECT_EQ(KeyAt(3, 528), NumberedEntry(2));
}

TEST_F(ApproxTest, ErrorsAndGuard) {
  struct {
    bool empty;
    std::uint16_t pos, scale;
    int positionCode, keyCode;
  } cases[] = {
      {false, 0, 0, 10425, 10420},
      {false, 11, 10, 0, 10420},  // RelPos above Scale matters only one way
      {true, 0, 100, 10285, 10280},
      {true, 0, 0, 10425, 10420},  // the scale is checked first
  };
  InstallTree(fb_, 1, UniformTree({10}));
  for (const auto& c : cases) {
    int k = c.empty ? 2 : 1;
    Position(KeyString("0003"), 0, c.scale, k);
    EXPECT_EQ(EngineError, c.positionCode);
    Entry e = KeyAt(c.pos, c.scale, k);
    EXPECT_EQ(EngineError, c.keyCode);
    EXPECT_EQ(e, (Entry{KeyString("junk"), -9}));
  }
  Position(KeyString("0003"), 0, 100, 3);
  EXPECT_EQ(EngineError, 10164);
  KeyAt(0, 100, 0);
  EXPECT_EQ(EngineError, 10164);
}

TEST_F(ApproxTest, KeyAndRefLeavesThePositionAlone) {
  InstallTree(fb_, 1, UniformTree({10, 40}));
  Entry cur{KeyString("0007"), 0};
  SearchKey(fb_, 1, cur.Ref, cur.Key);
  ASSERT_TRUE(EngineOk);
  KeyAt(80, 100);
  NextKey(fb_, 1, cur.Ref, cur.Key);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(cur, NumberedEntry(8));
}

TEST_F(ApproxTest, UsedKeys) {
  InstallTree(fb_, 1, UniformTree({2, 31}));
  EXPECT_EQ(UsedKeys(fb_, 1), 95);
  EXPECT_EQ(UsedKeys(fb_, 2), 0);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(UsedKeys(fb_, 3), 0);
  EXPECT_EQ(EngineError, 10164);
  EXPECT_EQ(UsedKeys(nullptr, 1), 0);
  EXPECT_EQ(EngineError, 10445);
}

}  // namespace
}  // namespace tamblin::test
