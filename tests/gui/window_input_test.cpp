// Input messages of a Window: scroll bars, keys, characters, the close command, timers.
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QMenu>

#include "gui_test_support.h"
#include "platform/gui/mdi_frame.h"

namespace tamblin::gui::testing {
namespace {

// Feeds synthetic mouse, key, close and timer events to a child window and compares the text lines
// its log collects. Scrolling tests send the mouse to the scroll bar widget and read the resulting
// requests from the window's log. The fixture puts the vertical position at 10 in a range of 0 to
// 63, then pumps and clears the log, so that messages from creation and resizing stay out of the
// results. The log keeps growing until it is cleared, so tests with several cases clear it before
// each one.
class WindowInputTest : public GuiTest {
 protected:
  void SetUp() override {
    frame = std::make_unique<MdiFrame>("Frame");
    window = new LoggingWindow(WsVScroll | WsHScroll);
    frame->show();
    frame->CreateChild(window);
    window->SubWindow()->resize(420, 320);
    window->SetScrollRange(SbVert, 0, 63);
    window->SetScrollPos(SbVert, 10);
    Pump();
    window->Clear();
  }

  // Searching backwards from position 0 can match only at the start of the line, so a result of 0
  // means the line begins with the prefix.
  std::vector<std::string> LogWithout(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : window->log)
      if (line.rfind(prefix, 0) != 0) out.push_back(line);
    return out;
  }

  std::unique_ptr<MdiFrame> frame;
  LoggingWindow* window = nullptr;
};

TEST_F(WindowInputTest, ThumbDragReportsTrackPositionsThenOneEndOfScrolling) {
  QScrollBar* bar = window->ScrollBar(SbVert);
  const QRect thumb = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider);
  const QRect groove = ScrollBarPart(bar, QStyle::SC_ScrollBarGroove);
  ASSERT_FALSE(thumb.isEmpty());
  const QPoint start = thumb.center();
  SendMouse(bar, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  // Each move adds a sixth of the groove, so the third ends at the release point: with a groove of
  // 240 the offsets are 40, 80 and 120, and the release is at 120. The release therefore brings no
  // new position.
  for (int step = 1; step <= 3; ++step)
    SendMouse(bar, QEvent::MouseMove, start + QPoint(0, step * groove.height() / 6), Qt::NoButton, Qt::LeftButton);
  SendMouse(bar, QEvent::MouseButtonRelease, start + QPoint(0, groove.height() / 2), Qt::LeftButton, Qt::NoButton);

  const auto& log = window->log;
  ASSERT_GE(log.size(), 3u);
  std::vector<int> tracked;
  std::size_t i = 0;
  // The prefix is ten characters long, so "vscroll 5 27" yields 27. The index stops at the first
  // line of another kind, and the checks below go on from there.
  for (; i < log.size() && log[i].rfind("vscroll 5 ", 0) == 0; ++i) tracked.push_back(std::stoi(log[i].substr(10)));
  ASSERT_GE(tracked.size(), 2u) << log[0];
  EXPECT_TRUE(std::is_sorted(tracked.begin(), tracked.end()));
  EXPECT_GT(tracked.back(), 10);
  // Exactly two lines may follow the tracked ones: request 4, repeating the last tracked position,
  // and then request 8.
  ASSERT_EQ(log.size(), i + 2);
  EXPECT_EQ(log[i], "vscroll 4 " + std::to_string(tracked.back()));
  EXPECT_EQ(log[i + 1], "vscroll 8 0");
  // The window did not move the thumb: it is back where the window had it.
  EXPECT_EQ(window->GetScrollPos(SbVert), 10);
  // The position the window reports and the widget's own value are checked separately, since a
  // drag could move one without the other.
  EXPECT_EQ(bar->value(), 10);
}

TEST_F(WindowInputTest, TroughAndArrowClicksGivePageAndLineRequestsAndLeaveTheThumb) {
  QScrollBar* bar = window->ScrollBar(SbVert);
  struct Case {
    QStyle::SubControl part;
    const char* request;
  };
  const Case cases[] = {
      {QStyle::SC_ScrollBarAddPage, "vscroll 3 0"},
      {QStyle::SC_ScrollBarSubPage, "vscroll 2 0"},
      {QStyle::SC_ScrollBarAddLine, "vscroll 1 0"},
      {QStyle::SC_ScrollBarSubLine, "vscroll 0 0"},
  };
  for (const Case& c : cases) {
    window->Clear();
    const QRect part = ScrollBarPart(bar, c.part);
    // Stops here if the style shows no such part, because a click at the centre of an empty
    // rectangle would test nothing.
    ASSERT_FALSE(part.isEmpty()) << c.request;
    SendMouse(bar, QEvent::MouseButtonPress, part.center(), Qt::LeftButton, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseButtonRelease, part.center(), Qt::LeftButton, Qt::NoButton);
    // Comparing the whole log also proves that one click gives a single request, with no repeats
    // before the closing line.
    EXPECT_EQ(window->log, (std::vector<std::string>{c.request, "vscroll 8 0"}));
    EXPECT_EQ(window->GetScrollPos(SbVert), 10);
    EXPECT_EQ(bar->value(), 10);
  }
}

TEST_F(WindowInputTest, KeysArriveAsVirtualKeysAndCharactersAsWindows1252Bytes) {
  struct Case {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::vector<std::string> expected;
  };
  // Navigation and modifier keys give only a key line, while letters, digits and Tab give a key
  // line followed by a character line. Plus, the umlaut and the sharp s give only the character.
  // The euro sign U+20AC arrives as byte 80, and U+0141, which has no byte in the code page, is
  // logged as 00 and marked unencodable.
  const Case cases[] = {
      {Qt::Key_Down, Qt::NoModifier, {}, {"key 40"}},
      {Qt::Key_PageDown, Qt::NoModifier, {}, {"key 34"}},
      {Qt::Key_Home, Qt::ControlModifier, {}, {"key 36"}},
      {Qt::Key_Control, Qt::ControlModifier, {}, {"key 17"}},
      {Qt::Key_Alt, Qt::AltModifier, {}, {"key 18"}},
      {Qt::Key_Tab, Qt::NoModifier, "\t", {"key 9", "char 09"}},
      {Qt::Key_A, Qt::NoModifier, "a", {"key 65", "char 61"}},
      {Qt::Key_5, Qt::NoModifier, "5", {"key 53", "char 35"}},
      {Qt::Key_Plus, Qt::NoModifier, "+", {"char 2b"}},
      {Qt::Key_Adiaeresis, Qt::NoModifier, QString(QChar(0xE4)), {"char e4"}},
      {Qt::Key_ssharp, Qt::NoModifier, QString(QChar(0xDF)), {"char df"}},
      {Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)), {"char 80"}},
      {Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0141)), {"char 00 unencodable"}},
  };
  for (const Case& c : cases) {
    window->Clear();
    SendKey(window, QEvent::KeyPress, c.qtKey, c.modifiers, c.text);
    EXPECT_EQ(window->log, c.expected) << c.qtKey;
  }
  window->Clear();
  SendKey(window, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  EXPECT_EQ(window->log, (std::vector<std::string>{"keyup 17"}));
}

TEST_F(WindowInputTest, CloseRequestsArriveAsSystemCommandsTheWindowMayRefuse) {
  window->SubWindow()->close();  // the title bar's close button
  // Ctrl+F4 has to produce the same request as the close button, hence two equal lines below.
  SendKey(window, QEvent::KeyPress, Qt::Key_F4, Qt::ControlModifier);
  EXPECT_EQ(window->log, (std::vector<std::string>{"syscommand 61536", "syscommand 61536"}));
  // Gives a deferred removal the chance to happen, so finding the child afterwards shows that the
  // request was really refused.
  Pump();
  ASSERT_EQ(frame->Children().size(), 1u);
  EXPECT_TRUE(window->IsLiveWindow());

  window->RemoveCloseFromSystemMenu();
  // The mnemonic mark is stripped before comparing, so "&Close" would be caught as well. The text
  // is a copy, so the action itself stays unchanged.
  for (QAction* action : window->SubWindow()->systemMenu()->actions())
    EXPECT_NE(action->text().remove('&'), QString("Close"));

  // With the menu entry gone, closing the subwindow directly still works once the window agrees.
  window->allowClose = true;
  window->SubWindow()->close();
  Pump();
  EXPECT_TRUE(frame->Children().empty());
}

TEST_F(WindowInputTest, MouseMessagesCarryPositionAndKeyState) {
  SendMouse(window, QEvent::MouseButtonPress, QPoint(12, 34), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  SendMouse(window, QEvent::MouseMove, QPoint(13, 35), Qt::NoButton, Qt::LeftButton);
  SendMouse(window, QEvent::MouseMove, QPoint(14, 36), Qt::NoButton, Qt::LeftButton | Qt::RightButton,
            Qt::ControlModifier);
  SendMouse(window, QEvent::MouseButtonDblClick, QPoint(12, 34), Qt::LeftButton, Qt::LeftButton);
  // The last number is a sum of flags: the left button alone gives 1, Shift makes it 5, and the
  // right button with Control makes it 11. Size lines are left out because only the mouse messages
  // matter here.
  EXPECT_EQ(LogWithout("size"), (std::vector<std::string>{"down 12 34 5", "move 13 35 1", "move 14 36 11",
                                                           "dblclk 12 34 1"}));
}

TEST_F(WindowInputTest, TimersTickWithTheCallersIdentifierUntilStopped) {
  window->StartTimer(1, 5);
  window->StartTimer(77, 5);
  // The wait ends as soon as both timers have ticked. The limit of 5000 ms only keeps a timer that
  // never fires from hanging the test.
  QElapsedTimer clock;
  clock.start();
  auto ticked = [&](const char* line) {
    return std::find(window->log.begin(), window->log.end(), line) != window->log.end();
  };
  while (!(ticked("timer 1") && ticked("timer 77")) && clock.elapsed() < 5000) QApplication::processEvents();
  EXPECT_TRUE(ticked("timer 1"));
  EXPECT_TRUE(ticked("timer 77"));
  window->StopTimer(1);
  window->StopTimer(77);
  // Handles events that are already waiting before the log is cleared, so that a late tick is not
  // mistaken for a running timer.
  QApplication::processEvents();
  window->Clear();
  // 30 ms is six intervals of 5 ms, enough for a timer that was still running to show up.
  clock.restart();
  while (clock.elapsed() < 30) QApplication::processEvents();
  EXPECT_TRUE(window->log.empty());
}

}  // namespace
}  // namespace tamblin::gui::testing
