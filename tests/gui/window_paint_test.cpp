// The backing store, the update region and the paint step of a Window.
#include <QImage>

#include "gui_test_support.h"
#include "platform/gui/font.h"
#include "platform/gui/mdi_frame.h"

namespace tamblin::gui::testing {
namespace {

constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kBlue = Rgb(0, 0, 255);
constexpr Color kGreen = Rgb(0, 160, 0);

Color PixelAt(const QImage& image, int x, int y) { return FromQColor(image.pixelColor(x, y)); }

class WindowPaintTest : public GuiTest {
 protected:
  void SetUp() override {
    window = new LoggingWindow(WsVScroll | WsHScroll);
    window->SetBackgroundColor(Rgb(255, 255, 255));
    window->resize(400, 300);
    window->Create();
    Pump();
    window->paints = 0;
  }
  void TearDown() override {
    delete window;
    GuiTest::TearDown();
  }

  // Writes a whole line of text, as the browser paints a row.
  void PaintLine(DeviceContext& dc, int y, Color text, Color background) {
    dc.SelectFont(SystemFixedFont());
    dc.SetTextColor(text);
    dc.SetBkColor(background);
    dc.TextOut(0, y, std::string("Row \xE4\xDF") + std::string(249, ' '));
  }

  LoggingWindow* window = nullptr;
};

TEST_F(WindowPaintTest, RowPaintedOutsideThePaintStepShowsWithItsBackgroundAcrossTheLine) {
  const Rect client = window->GetClientRect();
  ASSERT_GT(client.Width(), 100);
  int lineHeight = 0;
  {
    DeviceContext dc(*window);
    PaintLine(dc, 40, Rgb(255, 255, 255), kBlue);
    TextMetrics tm;
    ASSERT_TRUE(dc.GetTextMetrics(tm));
    lineHeight = tm.height;
  }
  EXPECT_EQ(window->paints, 0);  // no paint step was needed
  const QImage screen = window->grab().toImage();
  // 255 characters are wider than the window: the background reaches its right edge.
  EXPECT_EQ(PixelAt(screen, client.right - 1, 41), kBlue);
  EXPECT_EQ(PixelAt(screen, client.right - 1, 40 + lineHeight - 1), kBlue);
  // Above and below the line the window is untouched.
  EXPECT_EQ(PixelAt(screen, client.right - 1, 39), Rgb(255, 255, 255));
  EXPECT_EQ(PixelAt(screen, client.right - 1, 40 + lineHeight), Rgb(255, 255, 255));
  // The text itself is drawn in the text colour somewhere at the start of the line.
  bool textSeen = false;
  for (int x = 0; x < 30 && !textSeen; ++x)
    for (int y = 40; y < 40 + lineHeight; ++y) textSeen |= PixelAt(screen, x, y) == Rgb(255, 255, 255);
  EXPECT_TRUE(textSeen);
}

TEST_F(WindowPaintTest, InvalidatingTwiceRunsOnePaintStepClippedToTheRegion) {
  const Rect a{10, 10, 50, 20};
  const Rect b{10, 30, 50, 40};
  window->InvalidateRect(a, false);
  window->InvalidateRect(b, false);
  EXPECT_TRUE(window->HasUpdatePending());
  EXPECT_EQ(window->paints, 0);  // nothing before the messages are handled
  Pump();
  EXPECT_EQ(window->paints, 1);
  EXPECT_EQ(window->lastPaintClip, (Rect{10, 10, 50, 40}));
  EXPECT_FALSE(window->HasUpdatePending());
}

TEST_F(WindowPaintTest, ValidateClearsThePendingRegion) {
  window->InvalidateRect(nullptr, false);
  ASSERT_TRUE(window->HasUpdatePending());
  window->ValidateRect();
  EXPECT_FALSE(window->HasUpdatePending());
  Pump();
  EXPECT_EQ(window->paints, 0);
}

TEST_F(WindowPaintTest, UpdateWindowPaintsNowAndEraseFillsTheBackgroundFirst) {
  {
    DeviceContext dc(*window);
    dc.FillRect(window->GetClientRect(), kGreen);
  }
  const Rect strip{0, 100, window->GetClientRect().right, 120};
  window->painter = [](DeviceContext& dc) { dc.FillRect(Rect{0, 0, 5, 500}, kRed); };
  window->InvalidateRect(strip, true);
  window->UpdateWindow();
  EXPECT_EQ(window->paints, 1);
  const QImage& image = window->BackingStore();
  EXPECT_EQ(PixelAt(image, 50, 110), Rgb(255, 255, 255));  // erased
  EXPECT_EQ(PixelAt(image, 2, 110), kRed);                  // painted inside the clip
  EXPECT_EQ(PixelAt(image, 2, 90), kGreen);                 // clipped away outside
  EXPECT_EQ(PixelAt(image, 50, 90), kGreen);
  Pump();
  EXPECT_EQ(window->paints, 1);  // the queued step found nothing left to do
}

TEST_F(WindowPaintTest, ScrollMovesPixelsAndLeavesTheUncoveredStripForTheNextPaint) {
  const Rect rows{0, 20, 200, 120};
  {
    DeviceContext dc(*window);
    dc.FillRect(rows, kGreen);
    dc.FillRect(Rect{0, 60, 200, 70}, kRed);
  }
  window->ScrollWindow(0, -10, &rows, &rows);
  const QImage& image = window->BackingStore();
  EXPECT_EQ(PixelAt(image, 100, 50), kRed);    // moved up by ten lines
  EXPECT_EQ(PixelAt(image, 100, 65), kGreen);  // where it was
  EXPECT_EQ(PixelAt(image, 100, 15), Rgb(255, 255, 255));  // outside the rectangle: untouched
  EXPECT_EQ(PixelAt(image, 100, 125), Rgb(255, 255, 255));
  ASSERT_TRUE(window->HasUpdatePending());
  EXPECT_EQ(window->GetUpdateRect(), (Rect{0, 110, 200, 120}));

  // The browser marks the window valid and paints the new line itself.
  window->ValidateRect();
  Pump();
  EXPECT_EQ(window->paints, 0);
}

TEST_F(WindowPaintTest, BackingStoreKeepsItsPixelsAcrossAResizeAndPaintsOnlyTheNewPart) {
  {
    DeviceContext dc(*window);
    dc.FillRect(Rect{0, 0, 30, 30}, kRed);
  }
  const Rect before = window->GetClientRect();
  window->resize(500, 360);
  Pump();
  const Rect after = window->GetClientRect();
  EXPECT_EQ(after.Width(), before.Width() + 100);
  EXPECT_EQ(PixelAt(window->BackingStore(), 10, 10), kRed);
  EXPECT_EQ(window->paints, 1);
  EXPECT_EQ(window->lastPaintClip, (Rect{0, 0, after.right, after.bottom}));  // the L of new pixels
  EXPECT_EQ(window->log.back(), "size " + std::to_string(after.Width()) + " " + std::to_string(after.Height()));
}

TEST_F(WindowPaintTest, AClassStyleThatRedrawsOnSizeErasesAndPaintsTheWholeArea) {
  struct Case {
    unsigned classStyle;
    int dw, dh;
    bool whole;
  } cases[] = {
      {CsVRedraw, 0, 40, true}, {CsVRedraw, 60, 0, false},
      {CsHRedraw, 60, 0, true}, {CsHRedraw | CsVRedraw, -30, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.classStyle << " " << c.dw << " " << c.dh);
    window->SetClassStyle(c.classStyle);
    {
      DeviceContext dc(*window);
      dc.FillRect(Rect{0, 0, 30, 30}, kRed);
    }
    window->paints = 0;
    window->resize(window->width() + c.dw, window->height() + c.dh);
    Pump();
    EXPECT_EQ(window->paints, 1);
    const Rect after = window->GetClientRect();
    EXPECT_EQ(window->lastPaintClip == (Rect{0, 0, after.right, after.bottom}), c.whole);
    EXPECT_EQ(PixelAt(window->BackingStore(), 10, 10), c.whole ? Rgb(255, 255, 255) : kRed);
  }
}

TEST_F(WindowPaintTest, PaintStepRunsAfterCommandsPostedBeforeIt) {
  std::vector<std::string> order;
  struct Frame : MdiFrame {
    using MdiFrame::MdiFrame;
    std::vector<std::string>* order = nullptr;
    void OnCommand(int command) override { order->push_back("command " + std::to_string(command)); }
  } poster("Poster");
  poster.order = &order;
  window->painter = [&](DeviceContext&) { order.push_back("paint"); };
  window->InvalidateRect(nullptr, false);
  poster.PostCommand(403);
  Pump();
  EXPECT_EQ(order, (std::vector<std::string>{"command 403", "paint"}));
}

TEST_F(WindowPaintTest, FixedFontMetricsDescribeAFixedPitchCell) {
  const Font font = SystemFixedFont();
  ASSERT_FALSE(font.IsNull());
  const TextMetrics tm = font.Metrics();
  EXPECT_GT(tm.height, 5);
  EXPECT_GE(tm.externalLeading, 0);
  DeviceContext dc(*window);
  dc.SelectFont(font);
  EXPECT_EQ(dc.GetTextExtent("WWWWWWWWWW"), 10 * tm.maxCharWidth);
  EXPECT_EQ(dc.GetTextExtent("iiiiiiiiii"), 10 * tm.maxCharWidth);
  // A description with weight and pitch set as the browser does still gives a fixed font.
  LogicalFont d = SystemFixedFontDescription();
  d.pitchAndFamily = FixedPitch | FamilyModern;
  d.weight = WeightNormal;
  EXPECT_EQ(CreateFontFromDescription(d).Metrics().maxCharWidth, tm.maxCharWidth);
}

}  // namespace
}  // namespace tamblin::gui::testing
