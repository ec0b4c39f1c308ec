// The browser window's key and scroll-bar tables, focus and arming, dragging and the typed
// umlauts: each input against the rows, the current row and the horizontal offset it leaves.
#include <vector>

#include "browser_window/list_window_fixture.h"

namespace tamblin::test {
namespace {

class BrowserInput : public BrowserWindowTest {
 protected:
  // 20 entries, 4 rows; the current row 2 of the page K005..K008, 12 characters scrolled
  // to the right.
  ListWindow& OpenInTheMiddle() {
    ListWindow& w = Open(4, 300);
    w.OnKeyDown(gui::VkDown);
    w.OnKeyDown(gui::VkNext);
    for (int i = 0; i < 12; ++i) w.OnKeyDown(gui::VkRight);
    EXPECT_EQ(Keys().front(), "K005");
    EXPECT_EQ(w.Data->CurrentRow, 2);
    EXPECT_EQ(w.HScrollPos, 12 * w.CharWidth);
    return w;
  }
  struct Expect {
    const char* first;  // the first row's key
    int current;        // the current row
    int offset;         // in characters; -1: the largest offset
  };
  void Check(ListWindow& w, const Expect& e) {
    EXPECT_EQ(Keys().front(), e.first);
    EXPECT_EQ(w.Data->CurrentRow, e.current);
    EXPECT_EQ(w.HScrollPos, e.offset < 0 ? w.HScrollMax : e.offset * w.CharWidth);
    // The thumb follows the current entry.
    int thumb = Thumb();
    w.UpdateVThumb();
    EXPECT_EQ(Thumb(), thumb);
  }
};

// A key down; a negative number is the key's release.
TEST_F(BrowserInput, KeysDoWhatTheKeyTableSays) {
  using namespace gui;
  struct Case {
    const char* name;
    std::vector<int> keys;
    Expect expect;
  } cases[] = {
      {"End", {VkEnd}, {"K005", 2, -1}},
      {"Ctrl+End", {VkControl, VkEnd}, {"K017", 4, 12}},
      {"Home", {VkHome}, {"K005", 2, 0}},
      {"Ctrl+Home", {VkControl, VkHome}, {"K001", 1, 12}},
      {"Left", {VkLeft}, {"K005", 2, 11}},
      {"Right", {VkRight}, {"K005", 2, 13}},
      {"Ctrl+Left", {VkControl, VkLeft}, {"K005", 2, 2}},
      {"Ctrl+Right", {VkControl, VkRight}, {"K005", 2, 22}},
      {"Ctrl+Page Down", {VkControl, VkNext}, {"K005", 2, 12}},
      {"Ctrl released", {VkControl, -VkControl, VkEnd}, {"K005", 2, -1}},
      {"Alt clears Ctrl", {VkControl, VkMenu, VkEnd}, {"K005", 2, -1}},
      {"Ctrl+Down", {VkControl, VkDown}, {"K005", 3, 12}},
  };
  AddNumbered(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListWindow& w = OpenInTheMiddle();
    for (int key : c.keys) {
      if (key < 0)
        w.OnKeyUp(-key);
      else
        w.OnKeyDown(key);
    }
    Check(w, c.expect);
  }
}

TEST_F(BrowserInput, ScrollBarRequestsDoWhatTheScrollTableSays) {
  using namespace gui;
  struct Case {
    int bar;
    int request;
    Expect expect;
  } cases[] = {
      {SbVert, SbLineUp, {"K005", 1, 12}},      {SbVert, SbLineDown, {"K005", 3, 12}},
      {SbVert, SbPageUp, {"K001", 2, 12}},      {SbVert, SbPageDown, {"K009", 2, 12}},
      {SbVert, SbTop, {"K001", 1, 12}},         {SbVert, SbBottom, {"K017", 4, 12}},
      {SbVert, SbThumbPosition, {"K005", 2, 12}}, {SbHorz, SbLineUp, {"K005", 2, 11}},
      {SbHorz, SbLineDown, {"K005", 2, 13}},    {SbHorz, SbPageUp, {"K005", 2, 2}},
      {SbHorz, SbPageDown, {"K005", 2, 22}},    {SbHorz, SbTop, {"K005", 2, 0}},
      {SbHorz, SbBottom, {"K005", 2, -1}},      {SbHorz, SbThumbPosition, {"K005", 2, 12}},
  };
  AddNumbered(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.bar == SbVert ? "vertical " : "horizontal ") << c.request);
    ListWindow& w = OpenInTheMiddle();
    if (c.bar == SbVert)
      w.OnVScroll(c.request, 0);
    else
      w.OnHScroll(c.request, 0);
    Check(w, c.expect);
  }
}

// The scroll-bar action that comes with focusing the window only arms it; the next acts.
TEST_F(BrowserInput, TheActivatingScrollBarActionIsNotActedOn) {
  AddNumbered(20);
  for (int bar : {gui::SbVert, gui::SbHorz}) {
    SCOPED_TRACE(bar);
    ListWindow& w = OpenInTheMiddle();
    w.Armed = false;
    auto scroll = [&] { bar == gui::SbVert ? w.OnVScroll(gui::SbPageDown, 0) : w.OnHScroll(gui::SbPageDown, 0); };
    scroll();
    Check(w, {"K005", 2, 12});
    EXPECT_TRUE(w.Armed);
    scroll();
    Check(w, bar == gui::SbVert ? Expect{"K009", 2, 12} : Expect{"K005", 2, 22});
  }
}

// Losing the focus disarms the window and forgets Ctrl: the next click only arms it again,
// and End after Ctrl was held scrolls sideways.
TEST_F(BrowserInput, FocusLossDisarmsAndForgetsCtrl) {
  AddNumbered(20);
  ListWindow& w = OpenInTheMiddle();
  w.OnKeyDown(gui::VkControl);
  w.clearFocus();
  Pump();
  ASSERT_FALSE(w.HasFocus());
  EXPECT_FALSE(w.Armed);
  w.SetFocus();
  Pump();
  w.OnLeftButtonDown(5, w.LineTop(4) + 1, gui::MkLButton);  // not armed: nothing
  w.OnKeyDown(gui::VkEnd);
  Check(w, {"K005", 2, -1});
}

TEST_F(BrowserInput, DraggingWithTheLeftButtonAloneSelectsTheRowUnderTheMouse) {
  AddNumbered(3);
  ListWindow& w = Open(5);
  QRgb normal = LineBackground(2);
  w.OnMouseMove(5, w.LineTop(3) + 1, gui::MkLButton | gui::MkShift);  // another key: nothing
  EXPECT_EQ(w.Data->CurrentRow, 1);
  w.OnMouseMove(5, w.LineTop(2) + 1, gui::MkLButton);
  w.OnMouseMove(5, w.LineTop(3) + 1, gui::MkLButton);
  EXPECT_EQ(w.Data->CurrentRow, 3);
  EXPECT_NE(LineBackground(3), normal);
  EXPECT_EQ(LineBackground(1), normal);
  EXPECT_EQ(LineBackground(2), normal);
  w.OnMouseMove(5, w.LineTop(5) + 1, gui::MkLButton);  // below the last entry: it stays
  EXPECT_EQ(w.Data->CurrentRow, 3);
}

// When the thumb's position cannot be had, the thumb shows 0, not where it was.
TEST_F(BrowserInput, AThumbPositionThatFailsShowsTheThumbAtZero) {
  AddNumbered(200);
  ListWindow& w = Open(5);
  w.OnVScroll(gui::SbThumbTrack, 40);
  w.OnVScroll(gui::SbEndScroll, 0);
  ASSERT_GT(Thumb(), 30);
  w.reported.clear();
  w.Data->KeyNumber = 2;  // an index the Fileblock does not have: the position query fails
  w.OnKeyDown(gui::VkDown);  // a move inside the page, which asks only for the thumb
  EXPECT_EQ(Thumb(), 0);
  EXPECT_FALSE(w.reported.empty());
}

// Each umlaut and the sharp s jump to the first key at or after it, as typed.
TEST_F(BrowserInput, UmlautsJumpToTheirKeys) {
  const char* keys[] = {"A", "Z", "\xC4", "\xD6", "\xDC", "\xDF", "\xE4", "\xF6", "\xFC"};
  for (const char* key : keys) {
    std::vector<std::uint8_t> rec = Record(RecLen, key);
    RecordRef ref = 0;
    AddRecord(fb_, ref, rec.data());
    AddKey(fb_, 1, ref, KeyString(key));
  }
  ListWindow& w = Open(3);
  for (const char* key : {"\xE4", "\xC4", "\xF6", "\xD6", "\xFC", "\xDC", "\xDF"}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(key[0])));
    w.OnChar('A', true);
    w.OnChar(static_cast<std::uint8_t>(key[0]), true);
    EXPECT_EQ(w.Data->CurrentKey().Str(), key);
  }
}

}  // namespace
}  // namespace tamblin::test
