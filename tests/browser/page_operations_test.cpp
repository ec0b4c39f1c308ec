// Filling and moving the page: first and last page, scrolling, re-synchronising after
// entries vanished, growing and shrinking, going to a key, and the status layer.
#include <gtest/gtest.h>

#include <functional>

#include "browser_fixture.h"
#include "engine/locks.h"
#include "fileblock/lifecycle.h"
#include "fileblock/startup.h"

namespace tamblin::test {
namespace {

using Strings = std::vector<std::string>;
using PageOps = BrowserTest;

// The Fileblock opened again as one shared with other programs (the engine in a network mode).
class SharedPageOps : public BrowserTest {
 protected:
  void OpenShared() {
    CloseFileblock(fb_);
    ExitEngine();
    InitEngine(MsNetShare, 0, 0);
    OpenFileblock(fb_, "BROWSE", false, false, false, true);
    ASSERT_TRUE(EngineOk) << EngineError;
    ASSERT_TRUE(IsNetFileblock(fb_));
  }
};

TEST_F(PageOps, AnEmptyIndexGivesEmptyRowsAndNothing) {
  BrowserData& data = Browse(4);
  bool changed = false;
  std::uint16_t scrolled = 7;
  EXPECT_EQ(data.FirstPage(changed), BrowseNothing);
  EXPECT_EQ(data.LastPage(changed), BrowseNothing);
  EXPECT_EQ(data.Resync(changed), BrowseNothing);
  EXPECT_EQ(data.ScrollForward(1, scrolled, true, 0, changed), BrowseNothing);
  EXPECT_EQ(data.ScrollBackward(1, scrolled, true, 0, changed), BrowseNothing);
  EXPECT_EQ(scrolled, 0);
  EXPECT_EQ(Keys(), Strings(4, "-"));
  EXPECT_EQ(data.CurrentRow, 1);
  EXPECT_EQ(data.CurrentRef(), 0);
  EXPECT_TRUE(data.CurrentKey().Empty());
}

TEST_F(PageOps, FirstAndLastPage) {
  AddNumbered(10);
  BrowserData& data = Browse(4);
  bool changed = false;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Keys(), NumberedKeys(1, 4, 4));
  EXPECT_EQ(data.Row(1).Line(1).View(), "K001|K001");
  ASSERT_EQ(data.LastPage(changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(7, 10, 4));
  EXPECT_EQ(data.CurrentRow, 4);
  data.SetPageRows(1);
  ASSERT_EQ(data.LastPage(changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(10, 10, 1));
}

TEST_F(PageOps, AShortRangeShowsFromRowOneEitherWay) {
  AddNumbered(3);
  BrowserData& data = Browse(6);
  bool changed = false;
  ASSERT_EQ(data.LastPage(changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(1, 3, 6));
  EXPECT_EQ(data.CurrentRow, 3);
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(1, 3, 6));
  EXPECT_EQ(data.CurrentRow, 1);
}

TEST_F(PageOps, ARangeOrAFilterWithNothingInItGivesNothing) {
  AddNumbered(5);
  BrowserData& data = Browse(3, "X", "X");
  bool changed = false;
  EXPECT_EQ(data.FirstPage(changed), BrowseNothing);
  EXPECT_EQ(data.LastPage(changed), BrowseNothing);
  EXPECT_EQ(data.GoTo(1, KeyString(), 0, 1, 3, changed), BrowseNothing);
  Browse(3);
  view_.reject = [](const BrowserRow&) { return true; };
  EXPECT_EQ(data_->FirstPage(changed), BrowseNothing);
  EXPECT_EQ(view_.filtered, 5);  // the whole range was walked
}

TEST_F(PageOps, ScrollingAppendsAndPrependsAndStopsAtTheEnds) {
  AddNumbered(6);
  BrowserData& data = Browse(3);
  bool changed = false;
  std::uint16_t scrolled = 0;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  ASSERT_EQ(data.ScrollForward(2, scrolled, true, 0, changed), BrowseOk);
  EXPECT_EQ(scrolled, 2);
  EXPECT_EQ(Keys(), NumberedKeys(3, 5, 3));
  EXPECT_EQ(data.Row(3).Line(1).View(), "K005|K005");
  ASSERT_EQ(data.ScrollForward(3, scrolled, true, 1, changed), BrowseOk);
  EXPECT_EQ(scrolled, 1);
  ASSERT_EQ(data.ScrollForward(1, scrolled, true, 1, changed), BrowseOk);
  EXPECT_EQ(scrolled, 0);  // the end is no error
  EXPECT_EQ(data.CurrentRow, 3);
  ASSERT_EQ(data.ScrollBackward(2, scrolled, true, 2, changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(2, 4, 3));
  EXPECT_EQ(data.CurrentRow, 2);  // the last row added
  ASSERT_EQ(data.ScrollBackward(5, scrolled, true, 1, changed), BrowseOk);
  EXPECT_EQ(scrolled, 1);
  ASSERT_EQ(data.ScrollBackward(1, scrolled, true, 1, changed), BrowseOk);
  EXPECT_EQ(scrolled, 0);
  EXPECT_EQ(data.CurrentRow, 1);
}

TEST_F(PageOps, EntriesThatVanishedAtThePageEdgesSkipNothing) {
  AddNumbered(8);
  BrowserData& data = Browse(3);
  bool changed = false;
  std::uint16_t scrolled = 0;
  ASSERT_EQ(data.GoTo(1, KeyString("K004"), 4, 1, 3, changed), BrowseOk);
  ASSERT_EQ(Keys(), NumberedKeys(4, 6, 3));
  Remove("K004", 4);  // the first shown entry
  ASSERT_EQ(data.ScrollBackward(1, scrolled, true, 0, changed), BrowseOk);
  EXPECT_EQ(Keys(), (Strings{"K003", "K004", "K005"}));
  Remove("K005", 5);  // now the last shown entry
  ASSERT_EQ(data.ScrollForward(1, scrolled, true, 0, changed), BrowseOk);
  EXPECT_EQ(Keys(), (Strings{"K004", "K005", "K006"}));
}

TEST_F(PageOps, ResyncKeepsTheCurrentRowOrTakesANeighbour) {
  AddNumbered(8);
  BrowserData& data = Browse(4);
  bool changed = false;
  ASSERT_EQ(data.GoTo(1, KeyString("K003"), 3, 2, 4, changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(2, 5, 4));
  EXPECT_EQ(data.CurrentRow, 2);

  Remove("K003", 3);  // the current entry: the next one takes its row
  ASSERT_EQ(data.Resync(changed), BrowseOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Keys(), (Strings{"K002", "K004", "K005", "K006"}));
  EXPECT_EQ(data.CurrentKey().Str(), "K004");
  EXPECT_EQ(data.CurrentRow, 2);

  ASSERT_EQ(data.LastPage(changed), BrowseOk);
  Remove("K008", 8);  // the last entry of the range: the previous one
  ASSERT_EQ(data.Resync(changed), BrowseOk);
  EXPECT_EQ(data.CurrentKey().Str(), "K007");
  EXPECT_EQ(Keys(), (Strings{"K004", "K005", "K006", "K007"}));
  EXPECT_EQ(data.CurrentRow, 4);

  ASSERT_EQ(data.Resync(changed), BrowseOk);
  EXPECT_FALSE(changed);  // nothing happened in between
}

TEST_F(PageOps, ResyncNearTheTopFillsThePageFromBelow) {
  AddNumbered(8);
  BrowserData& data = Browse(4);
  bool changed = false;
  ASSERT_EQ(data.GoTo(1, KeyString("K002"), 2, 4, 4, changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(1, 4, 4));
  EXPECT_EQ(data.CurrentRow, 2);
  ASSERT_EQ(data.GoTo(1, KeyString("K007"), 7, 1, 4, changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(5, 8, 4));
  EXPECT_EQ(data.CurrentRow, 3);
}

TEST_F(PageOps, ResyncWithNothingLeftEmptiesThePage) {
  RecordRef a = Add("A");
  BrowserData& data = Browse(3);
  bool changed = false;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  Remove("A", a);
  EXPECT_EQ(data.Resync(changed), BrowseNothing);
  EXPECT_EQ(Keys(), Strings(3, "-"));
  EXPECT_TRUE(data.Row(1).Line(1).Empty());
}

TEST_F(PageOps, GoToLandsOnTheGivenRowOrTheNextOrTheStartOfTheRange) {
  AddNumbered(9);
  BrowserData& data = Browse(3, "K003", "K007");
  bool changed = false;
  ASSERT_EQ(data.GoTo(1, KeyString("K001"), 0, 2, 3, changed), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(3, 5, 3));
  EXPECT_EQ(data.CurrentKey().Str(), "K003");
  ASSERT_EQ(data.GoTo(1, KeyString("K0055"), 0, 2, 3, changed), BrowseOk);
  EXPECT_EQ(data.CurrentKey().Str(), "K006");
  EXPECT_EQ(data.CurrentRow, 2);
  ASSERT_EQ(data.GoTo(1, KeyString("K009"), 0, 2, 3, changed), BrowseOk);
  EXPECT_EQ(data.CurrentKey().Str(), "K007");  // past the range: its last entry
  EXPECT_EQ(data.GoTo(1, KeyString(), 0, 2, 4, changed), BrowseOk);  // more rows than exist
  EXPECT_FALSE(changed);
}

TEST_F(PageOps, ShrinkingKeepsTheCurrentRowByRotatingRowPointers) {
  AddNumbered(30);
  BrowserData& data = Browse(20);
  bool changed = false;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  data.CurrentRow = 12;
  BrowserRow* twelfth = &data.Row(12);
  ASSERT_EQ(data.ShrinkPage(5), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(8, 12, 5));
  EXPECT_EQ(data.CurrentRow, 5);
  EXPECT_EQ(&data.Row(5), twelfth);
  for (int i = 6; i <= 20; ++i) EXPECT_EQ(data.Row(i).Ref, 0) << i;
  data.CurrentRow = 2;
  ASSERT_EQ(data.ShrinkPage(3), BrowseOk);  // rows drop at the bottom when the current fits
  EXPECT_EQ(Keys(), NumberedKeys(8, 10, 3));
  EXPECT_EQ(data.CurrentRow, 2);
}

TEST_F(PageOps, GrowingAtTheEndOfTheRangeTakesRowsFromAbove) {
  AddNumbered(10);
  BrowserData& data = Browse(8);
  data.SetPageRows(3);
  bool changed = false;
  ASSERT_EQ(data.LastPage(changed), BrowseOk);
  data.CurrentRow = 2;
  ASSERT_EQ(data.GrowPage(6), BrowseOk);
  EXPECT_EQ(Keys(), NumberedKeys(5, 10, 6));
  EXPECT_EQ(data.CurrentKey().Str(), "K009");
  EXPECT_EQ(data.CurrentRow, 5);
  EXPECT_EQ(data.Row(1).Line(1).View(), "K005|K005");
  ASSERT_EQ(data.GrowPage(9), BrowseOk);  // beyond the capacity: nothing happens
  EXPECT_EQ(data.PageRows, 6);
}

TEST_F(PageOps, RowsClampAndCountAsTheyAreFilled) {
  AddNumbered(12);
  BrowserData& data = Browse(50);
  data.SetPageRows(0);
  EXPECT_EQ(data.PageRows, 50);
  data.SetPageRows(51);
  EXPECT_EQ(data.PageRows, 50);
  bool changed = false;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  data.SetCurrentRow(0);
  EXPECT_EQ(data.CurrentRow, 1);
  data.SetCurrentRow(40);
  EXPECT_EQ(data.CurrentRow, 12);
  EXPECT_EQ(data.LastFilledRow(), 12);
  EXPECT_EQ(data.FirstFilledRow(), 1);
}

TEST_F(PageOps, RefreshRebuildsChangedTextsOnly) {
  AddNumbered(3);
  BrowserData& data = Browse(3);
  bool changed = false;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  ASSERT_EQ(data.RefreshRows(changed, 1, 3), BrowseOk);
  EXPECT_FALSE(changed);
  std::vector<std::uint8_t> rec = Record(BrowseRecordLength, "new text");
  PutRecord(fb_, 2, rec.data());
  ASSERT_TRUE(EngineOk);
  ASSERT_EQ(data.RefreshRows(changed, 1, 3), BrowseOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(data.Row(2).Line(1).View(), "K002|new text");
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(data.Row(i).Changed || data.Row(i).TextFresh);
}

// Row numbers beyond the row array: a refresh from row 0 starts at row 1, and a shrink to
// more rows than there are changes nothing (either used to reach outside the array).
TEST_F(PageOps, RowNumbersOutsideTheRowsStayInside) {
  AddNumbered(5);
  BrowserData& data = Browse(3);
  bool changed = false;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  std::vector<std::uint8_t> rec = Record(BrowseRecordLength, "new text");
  PutRecord(fb_, 1, rec.data());
  ASSERT_TRUE(EngineOk);
  ASSERT_EQ(data.RefreshRows(changed, 0, 65535), BrowseOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(data.Row(1).Line(1).View(), "K001|new text");
  data.CurrentRow = 3;
  ASSERT_EQ(data.ShrinkPage(4), BrowseOk);
  EXPECT_EQ(data.PageRows, 3);
  EXPECT_EQ(data.CurrentRow, 3);
  EXPECT_EQ(Keys(), NumberedKeys(1, 3, 3));
}

TEST_F(PageOps, AFailedStatusIsReportedAndTheNextStepReloads) {
  AddNumbered(6);
  BrowserData& data = Browse(3);
  bool changed = false;
  std::uint16_t scrolled = 0;
  data.ShowFirstPage(changed);
  ASSERT_TRUE(data.StatusOk);
  view_.filterStatus = BrowseFailed;  // the owner's filter fails from now on
  data.StepForward(1, scrolled, true, 0, changed);
  EXPECT_FALSE(data.StatusOk);
  EXPECT_EQ(view_.reported, (std::vector<BrowserStatus>{BrowseFailed}));
  view_.filterStatus = BrowseOk;
  data.StepForward(1, scrolled, true, 0, changed);
  EXPECT_TRUE(data.StatusOk);
  EXPECT_TRUE(data.PageReloaded);
  EXPECT_EQ(scrolled, 1);
  data.StepForward(1, scrolled, true, 0, changed);
  EXPECT_FALSE(data.PageReloaded);
}

// The owner shows the engine's text for a failure (the demo's exit procedure does): closing
// the read-lock bracket of a shared Fileblock after a failed step must not clear it.
TEST_F(PageOps, AFailedOperationLeavesTheFailingCallsErrorForTheOwner) {
  AddNumbered(6);
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "not shared");
    BrowserData& data = Browse(3);
    data.SharedFileblock = shared;
    view_.reported.clear();
    view_.reportedErrors.clear();
    std::uint8_t record[BrowseRecordLength];
    view_.filterCall = [&](const BrowserRow&) {
      GetRecord(fb_, 0, record);  // slot 0 is the header: refused
      return EngineOk ? BrowseOk : ErrorClass();
    };
    bool changed = false;
    data.ShowFirstPage(changed);
    view_.filterCall = nullptr;
    EXPECT_FALSE(data.StatusOk);
    EXPECT_EQ(view_.reported, (std::vector<BrowserStatus>{BrowseFailed}));
    EXPECT_EQ(view_.reportedErrors, (std::vector<std::int16_t>{RecordOutOfRange}));
    EXPECT_EQ(EngineError, RecordOutOfRange);
  }
}

// On a Fileblock shared with other programs, each page operation reads the index under one
// read lock, so that the page shows one state of it: the filter never runs unlocked.
TEST_F(SharedPageOps, EveryPageOperationReadsUnderTheReadLock) {
  AddNumbered(12);
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  BrowserData& data = Browse(4);
  ASSERT_TRUE(data.SharedFileblock);
  int unlocked = 0;
  view_.filterCall = [&](const BrowserRow&) {
    if (!FileblockIsReadLocked(fb_) && !FileblockIsLocked(fb_)) ++unlocked;
    return BrowseOk;
  };
  bool changed = false;
  std::uint16_t scrolled = 0;
  struct Step {
    const char* name;
    std::function<void()> run;
  } steps[] = {
      {"first page", [&] { data.ShowFirstPage(changed); }},
      {"step forward", [&] { data.StepForward(3, scrolled, true, 1, changed); }},
      {"reload", [&] { data.Reload(changed); }},
      {"last page", [&] { data.ShowLastPage(changed); }},
      {"go to a key", [&] { data.ShowKey(1, KeyString("K006"), 0, 2, 4); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    int before = view_.filtered;
    step.run();
    EXPECT_TRUE(data.StatusOk);
    EXPECT_GT(view_.filtered, before);
    EXPECT_EQ(unlocked, 0);
    EXPECT_FALSE(FileblockIsReadLocked(fb_));  // and given back after
    unlocked = 0;
  }
  view_.filterCall = nullptr;
}

// A long scan under the read lock lets go of it for a moment every 64 entries, inside a
// reload's bracket too, so that another program's change is not starved.
TEST_F(SharedPageOps, ALongScanPausesItsReadLock) {
  AddNumbered(300);
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  struct CountingLocks : BrowserData {
    BrowserStatus LockForBrowse() override {
      ++locks;
      return BrowserData::LockForBrowse();
    }
    int locks = 0;
  } data;
  ASSERT_TRUE(data.Init(false, fb_, 1, 3, 1, KeyString(), KeyString(), record_, false));
  data.Window = &view_;
  ASSERT_TRUE(data.SharedFileblock);
  // Only the first and the last entry are shown: 298 are passed over in between.
  view_.reject = [](const BrowserRow& row) { return row.Ref != 1 && row.Ref != 300; };
  bool changed = false;
  data.ShowFirstPage(changed);
  ASSERT_TRUE(data.StatusOk);
  for (const char* step : {"first page", "reload"}) {
    SCOPED_TRACE(step);
    if (std::string(step) == "reload") data.Reload(changed);
    EXPECT_TRUE(data.StatusOk);
    EXPECT_GE(data.locks, 1 + 298 / 64);  // its bracket and a pause every 64 entries
    EXPECT_FALSE(FileblockIsReadLocked(fb_));
    data.locks = 0;
  }
  view_.reject = nullptr;
}

TEST_F(PageOps, AFailedPageReloadsAtItsNewSizeWhenResized) {
  AddNumbered(6);
  BrowserData& data = Browse(5);
  data.GrowPageTo(4);  // nothing shown yet: the page is loaded from the start
  EXPECT_TRUE(data.StatusOk);
  EXPECT_EQ(Keys(), NumberedKeys(1, 4, 4));
  data.ShrinkPageTo(2);
  EXPECT_EQ(Keys(), NumberedKeys(1, 2, 2));
}

}  // namespace
}  // namespace tamblin::test
