// What the browser window paints: the one-line scrolls and moves against a full repaint, the
// colours of the header, the footer and the selected row, and the header scrolling sideways
// with the rows while the footer stays.
#include "browser_window/list_window_fixture.h"
#include "platform/gui/system_colors.h"

namespace tamblin::test {
namespace {

class BrowserPaint : public BrowserWindowTest {
 protected:
  QRgb Pixel(int x, int line) {
    return window_->BackingStore().pixel(x, window_->LineTop(line) + window_->LineHeight() / 2);
  }
  static QRgb Rgb(gui::Color c) { return gui::ToQColor(c & 0xFFFFFF).rgb(); }
};

TEST_F(BrowserPaint, UpOnRowOneOfAFullPageScrollsDownOneLineAndPaintsWhatAFullRepaintWould) {
  AddNumbered(10);
  ListWindow& w = Open(4);
  w.OnKeyDown(gui::VkControl);
  w.OnKeyDown(gui::VkEnd);
  w.OnKeyUp(gui::VkControl);
  for (int i = 0; i < 3; ++i) w.OnKeyDown(gui::VkUp);
  Pump();
  ASSERT_EQ(Keys(), (std::vector<std::string>{"K007", "K008", "K009", "K010"}));
  ASSERT_EQ(w.Data->CurrentRow, 1);
  w.OnKeyDown(gui::VkUp);  // the page moves down by one line
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K006", "K007", "K008", "K009"}));
  EXPECT_EQ(w.Data->CurrentRow, 1);
  EXPECT_FALSE(w.HasUpdatePending());
  QImage scrolled = w.BackingStore().copy();
  EXPECT_NE(LineBackground(1), LineBackground(2));
  EXPECT_EQ(scrolled, FullRepaint());
}

// Down on the last entry of a page that is not full, after an entry was added behind it: the
// new entry shows in the next row and becomes current, without scrolling.
TEST_F(BrowserPaint, DownOnAPageNotFullMovesTheCurrentRowToTheEntryAddedMeanwhile) {
  AddNumbered(3);
  ListWindow& w = Open(5);
  w.OnKeyDown(gui::VkDown);
  w.OnKeyDown(gui::VkDown);
  Pump();
  std::vector<std::uint8_t> rec = Record(RecLen, "rec4");
  RecordRef ref = 0;
  AddRecord(fb_, ref, rec.data());
  AddKey(fb_, 1, ref, KeyString(Key(4)));
  w.OnKeyDown(gui::VkDown);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K001", "K002", "K003", "K004", "-"}));
  EXPECT_EQ(w.Data->CurrentRow, 4);
  QImage shown = w.BackingStore().copy();
  EXPECT_EQ(shown, FullRepaint());
  EXPECT_NE(LineBackground(4), LineBackground(3));
}

TEST_F(BrowserPaint, HeaderFooterSelectedAndNormalRowsInTheirColours) {
  AddNumbered(3);
  ListWindow& w = Open(4, 400, "Footer");
  const int right = w.TextAreaWidth - 2;
  struct Case {
    const char* name;
    int line;
    gui::Color background;
  } cases[] = {
      {"header", 0, gui::GetSysColor(gui::ColorHighlight)},
      {"selected row", 1, gui::GetSysColor(gui::ColorWindow) ^ 0xFFFFFF},
      {"normal row", 2, gui::GetSysColor(gui::ColorWindow)},
      {"empty row", 4, gui::GetSysColor(gui::ColorWindow)},
      {"footer", 5, gui::GetSysColor(gui::ColorHighlight)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pixel(right, c.line), Rgb(c.background));
  }
  // The text is drawn in the text colour of each pair.
  auto textSeen = [&](int line, gui::Color text) {
    const QImage& image = w.BackingStore();
    for (int x = 0; x < 6 * w.CharWidth; ++x)
      for (int y = w.LineTop(line); y < w.LineTop(line) + w.LineHeight(); ++y)
        if (image.pixel(x, y) == Rgb(text)) return true;
    return false;
  };
  EXPECT_TRUE(textSeen(0, gui::GetSysColor(gui::ColorHighlightText)));
  EXPECT_TRUE(textSeen(1, gui::GetSysColor(gui::ColorWindowText) ^ 0xFFFFFF));
  EXPECT_TRUE(textSeen(2, gui::GetSysColor(gui::ColorWindowText)));
}

TEST_F(BrowserPaint, TheHeaderScrollsSidewaysWithTheRowsAndTheFooterStays) {
  AddNumbered(3);
  ListWindow& w = Open(3, 400, "Footer");
  auto line = [&](int l) { return w.BackingStore().copy(0, w.LineTop(l), w.TextAreaWidth, w.LineHeight()); };
  const QImage header = line(0), row = line(2), footer = line(4);
  for (int i = 0; i < 2; ++i) w.OnKeyDown(gui::VkRight);
  Pump();
  const int shift = 2 * w.CharWidth;
  const QRect kept(0, 0, w.TextAreaWidth - shift, w.LineHeight());
  EXPECT_EQ(line(0).copy(kept), header.copy(kept.translated(shift, 0)));
  EXPECT_EQ(line(2).copy(kept), row.copy(kept.translated(shift, 0)));
  EXPECT_EQ(line(4), footer);
  EXPECT_NE(line(0), header);
}

}  // namespace
}  // namespace tamblin::test
