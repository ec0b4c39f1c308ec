// The browser window over a real Fileblock, headless: movements by key, character, mouse,
// scroll bar and timer, and what reaches the backing store.
#include "browser_window/list_window_fixture.h"

namespace tamblin::test {
namespace {

TEST_F(BrowserWindowTest, DownOnAFullPageScrollsOneLineAndPaintsWhatAFullRepaintWould) {
  AddNumbered(10);
  ListWindow& w = Open(4);
  ASSERT_EQ(w.VisibleRows, 4);
  ASSERT_EQ(Keys(), (std::vector<std::string>{"K001", "K002", "K003", "K004"}));
  for (int i = 0; i < 3; ++i) w.OnKeyDown(gui::VkDown);
  ASSERT_EQ(w.Data->CurrentRow, 4);
  int thumb = Thumb();
  w.OnKeyDown(gui::VkDown);  // the page moves up by one line
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K002", "K003", "K004", "K005"}));
  EXPECT_EQ(w.Data->CurrentRow, 4);
  EXPECT_FALSE(w.HasUpdatePending());
  QImage scrolled = w.BackingStore().copy();
  QRgb selected = LineBackground(4);
  EXPECT_NE(selected, LineBackground(3));
  EXPECT_EQ(LineBackground(3), LineBackground(1));
  EXPECT_GE(Thumb(), thumb);
  EXPECT_EQ(scrolled, FullRepaint());  // the moved and the new lines are exactly right
}

// After a change of size (and what came before it) the window shows exactly what a full
// erased repaint of the same rows shows: no row blank, half drawn or at an old place.
TEST_F(BrowserWindowTest, AfterASizeChangeTheWindowShowsWhatAFullRepaintShows) {
  struct Case {
    const char* name;
    const char* footer;
    std::function<void(ListWindow&)> change;
  } cases[] = {
      {"grown at the end of the range", "",
       [this](ListWindow& w) {
         w.OnKeyDown(gui::VkControl);
         w.OnKeyDown(gui::VkEnd);  // the last page: growing takes new rows from above
         w.OnKeyUp(gui::VkControl);
         Resize(8, 400);
       }},
      {"grown with a footer", "Footer",
       [this](ListWindow&) { Resize(7, 400); }},
      {"widened while scrolled right", "",
       [this](ListWindow& w) {
         for (int i = 0; i < 3; ++i) w.OnKeyDown(gui::VkRight);
         w.OnHScroll(gui::SbBottom, 0);  // the largest offset, which widening lowers
         // Three characters short of the whole text: the rows start three characters left.
         Resize(4, w.TextWidth() + BarExtent() - 3 * w.CharWidth);
         ASSERT_EQ(w.HScrollPos, 3 * w.CharWidth);
       }},
      {"shrunk by half a line", "Footer",
       [this](ListWindow& w) { Resize(3, 400, w.LineHeight() / 2 + 2); }},
  };
  AddNumbered(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListWindow& w = Open(4, 300, c.footer);
    c.change(w);
    Pump();
    ASSERT_FALSE(w.HasUpdatePending());
    QImage shown = w.BackingStore().copy();
    EXPECT_EQ(shown, FullErasedRepaint());
  }
}

TEST_F(BrowserWindowTest, AScrollByOneLineKeepsARepaintAskedForBeforeIt) {
  AddNumbered(10);
  ListWindow& w = Open(4);
  for (int i = 0; i < 3; ++i) w.OnKeyDown(gui::VkDown);
  std::vector<std::uint8_t> rec = Record(RecLen, "changed");
  PutRecord(fb_, w.Data->Row(3).Ref, rec.data());
  w.OnChar('+', true);  // the reload asks for a repaint of the changed row ...
  ASSERT_TRUE(w.HasUpdatePending());
  w.OnKeyDown(gui::VkDown);  // ... and the scroll before it is painted must not cancel it
  Pump();
  EXPECT_EQ(w.Data->Row(2).Line(1).View(), "K003|changed");
  QImage shown = w.BackingStore().copy();
  EXPECT_EQ(shown, FullErasedRepaint());
}

TEST_F(BrowserWindowTest, DownAndUpAtTheEndsChangeNothing) {
  AddNumbered(3);
  ListWindow& w = Open(5);
  w.OnKeyDown(gui::VkUp);  // row 1 of the first page
  EXPECT_EQ(w.Data->CurrentRow, 1);
  w.OnKeyDown(gui::VkDown);
  w.OnKeyDown(gui::VkDown);
  int thumb = Thumb();
  QImage before = w.BackingStore().copy();
  w.OnKeyDown(gui::VkDown);  // the last entry
  EXPECT_EQ(w.Data->CurrentRow, 3);
  EXPECT_EQ(Thumb(), thumb);
  EXPECT_EQ(w.BackingStore(), before);
  EXPECT_TRUE(w.reported.empty() || w.reported == std::vector<BrowserStatus>{});
}

TEST_F(BrowserWindowTest, OneVisibleRowReplacesItsContentAndStaysSelected) {
  AddNumbered(3);
  ListWindow& w = Open(1);
  ASSERT_EQ(w.VisibleRows, 1);
  QRgb selected = LineBackground(1);
  w.OnKeyDown(gui::VkDown);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K002"}));
  EXPECT_EQ(LineBackground(1), selected);
  w.OnKeyDown(gui::VkUp);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K001"}));
}

TEST_F(BrowserWindowTest, AWindowTooLowForARowStillShowsOne) {
  AddNumbered(3);
  ListWindow& w = Open(1);
  w.resize(300, 5);
  Pump();
  EXPECT_EQ(w.VisibleRows, 1);
  EXPECT_EQ(w.Data->PageRows, 1);
}

TEST_F(BrowserWindowTest, PageKeysAndCtrl) {
  AddNumbered(10);
  ListWindow& w = Open(4);
  w.OnKeyDown(gui::VkDown);
  w.OnKeyDown(gui::VkNext);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K005", "K006", "K007", "K008"}));
  EXPECT_EQ(w.Data->CurrentRow, 2);  // the current row keeps its screen row
  w.OnKeyDown(gui::VkNext);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K007", "K008", "K009", "K010"}));
  EXPECT_EQ(w.Data->CurrentRow, 2);
  w.OnKeyDown(gui::VkNext);  // nothing follows: the last filled row
  EXPECT_EQ(w.Data->CurrentRow, 4);
  w.OnKeyDown(gui::VkNext);
  EXPECT_EQ(w.Data->CurrentRow, 4);
  EXPECT_EQ(Thumb(), 63);

  w.OnKeyDown(gui::VkControl);
  w.OnKeyDown(gui::VkPrior);  // Ctrl+Page Up and Ctrl+Page Down do nothing
  EXPECT_EQ(Keys().front(), "K007");
  w.OnKeyDown(gui::VkHome);
  w.OnKeyDown(gui::VkNext);
  EXPECT_EQ(Keys().front(), "K001");
  w.OnKeyDown(gui::VkEnd);
  w.OnKeyDown(gui::VkHome);  // Ctrl+Home: the first page
  EXPECT_EQ(Keys().front(), "K001");
  EXPECT_EQ(w.Data->CurrentRow, 1);
  EXPECT_EQ(Thumb(), 0);
  w.OnKeyDown(gui::VkEnd);
  EXPECT_EQ(Keys().back(), "K010");
  w.OnKeyUp(gui::VkControl);
  w.OnKeyDown(gui::VkRight);
  EXPECT_EQ(w.HScrollPos, w.CharWidth);
  w.OnKeyDown(gui::VkHome);  // Home alone: horizontal offset 0, the page stays
  EXPECT_EQ(w.HScrollPos, 0);
  EXPECT_EQ(Keys().back(), "K010");
}

TEST_F(BrowserWindowTest, AWindowWiderThanTheTextDoesNotScrollSideways) {
  AddNumbered(3);
  ListWindow& w = Open(3, 2000);
  ASSERT_GE(w.TextAreaWidth, 128 * w.CharWidth);
  EXPECT_EQ(w.HScrollMax, 0);
  w.OnKeyDown(gui::VkRight);
  w.OnKeyDown(gui::VkEnd);
  w.OnHScroll(gui::SbPageDown, 0);
  EXPECT_EQ(w.HScrollPos, 0);
  EXPECT_EQ(w.GetScrollPos(gui::SbHorz), 0);
}

TEST_F(BrowserWindowTest, TypedCharactersJumpAsTypedAndPlusReloads) {
  for (const char* key : {"1", "3", "5", "7", "A", "B", "a", "b"}) {
    std::vector<std::uint8_t> rec = Record(RecLen, key);
    RecordRef ref = 0;
    AddRecord(fb_, ref, rec.data());
    AddKey(fb_, 1, ref, KeyString(key));
  }
  ListWindow& w = Open(3);
  w.OnKeyDown(gui::VkDown);  // the jump lands on the current screen row, 2
  w.OnChar('5', true);
  EXPECT_EQ(w.Data->CurrentKey().Str(), "5");
  EXPECT_EQ(w.Data->CurrentRow, 2);
  w.OnChar('4', true);
  EXPECT_EQ(w.Data->CurrentKey().Str(), "5");  // the first key at or after 4
  w.OnChar('a', true);
  EXPECT_EQ(w.Data->CurrentKey().Str(), "a");
  std::vector<std::uint8_t> rec = Record(RecLen, "changed");
  PutRecord(fb_, w.Data->CurrentRef(), rec.data());
  w.OnChar('+', true);
  EXPECT_EQ(w.Data->Row(w.Data->CurrentRow).Line(1).View(), "a|changed");
}

TEST_F(BrowserWindowTest, ClicksSelectOnlyOnceArmedAndOnlyOnFilledRows) {
  AddNumbered(2);
  ListWindow& w = Open(5);
  auto rowY = [&](int row) { return w.LineTop(row) + 1; };
  w.Armed = false;
  w.OnLeftButtonDown(5, rowY(2), gui::MkLButton);  // the activating click
  EXPECT_EQ(w.Data->CurrentRow, 1);
  w.Armed = true;
  w.OnLeftButtonDown(5, rowY(4), gui::MkLButton);  // below the last filled row
  w.OnLeftButtonDown(5, 1, gui::MkLButton);        // the header
  EXPECT_EQ(w.Data->CurrentRow, 1);
  w.OnLeftButtonDown(5, rowY(2), gui::MkLButton);
  EXPECT_EQ(w.Data->CurrentRow, 2);
  EXPECT_NE(LineBackground(2), LineBackground(1));
}

TEST_F(BrowserWindowTest, AThumbDragJumpsOnceWhereTheThumbWasDropped) {
  AddNumbered(200);
  ListWindow& w = Open(5);
  w.OnVScroll(gui::SbThumbTrack, 20);
  w.OnVScroll(gui::SbThumbTrack, 40);
  EXPECT_EQ(Keys().front(), "K001");  // nothing happens while the thumb moves
  w.OnVScroll(gui::SbEndScroll, 0);
  EXPECT_EQ(w.PendingVThumb, -1);
  EXPECT_NEAR(Thumb(), 40, 1);  // the thumb stays where it was left
  EXPECT_GT(std::stoi(w.Data->CurrentKey().Str().substr(1)), 80);
}

TEST_F(BrowserWindowTest, TimerTicksRefreshUnlessSuspendedOrMinimised) {
  AddNumbered(5);
  ListWindow& w = Open(5);
  DeleteKey(fb_, 1, 3, KeyString("K003"));  // behind the browser's back
  ASSERT_TRUE(EngineOk);
  EXPECT_FALSE(w.SuspendRefresh(true));
  w.OnTimer(1);
  EXPECT_EQ(Keys()[2], "K003");
  EXPECT_TRUE(w.SuspendRefresh(false));
  w.showMinimized();
  Pump();
  w.OnTimer(1);
  EXPECT_EQ(Keys()[2], "K003");
  w.showNormal();
  Pump();
  w.OnTimer(1);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K001", "K002", "K004", "K005", "-"}));
}

TEST_F(BrowserWindowTest, WithoutADataObjectNothingIsReady) {
  ListWindow w(record_);
  bool unchanged = true;
  EXPECT_EQ(w.ReadCurrentRecord(unchanged), BrowseNotReady);
  EXPECT_FALSE(unchanged);
  EXPECT_EQ(w.CurrentRef(), 0);
  EXPECT_FALSE(w.Connect(nullptr, "", ""));
}

TEST_F(BrowserWindowTest, ADataObjectTheOwnerKeepsIsOnlyDoneOnClose) {
  AddNumbered(2);
  auto* kept = new BrowserData;
  ASSERT_TRUE(kept->Init(false, fb_, 1, 10, 1, KeyString(), KeyString(), record_, false));
  {
    ListWindow w(record_);
    ASSERT_TRUE(w.Connect(kept, "", ""));
  }
  EXPECT_EQ(kept->Window, nullptr);
  EXPECT_EQ(kept->Rows, nullptr);  // its rows are gone, its memory is the owner's
  delete kept;
}

}  // namespace
}  // namespace tamblin::test
