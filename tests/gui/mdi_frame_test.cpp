// The MDI frame: children, arrangement, activation, menus and posted commands.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include "gui_test_support.h"
#include "platform/gui/mdi_frame.h"

namespace tamblin::gui::testing {
namespace {

// Sends commands through a shown frame with two scrollable children and checks window geometry,
// activation, focus and menu state. RecordingFrame writes a begin and an end entry around the base
// handler, so its log tells a command that ran nested inside another from one that ran after it.
// The fixture builds a new frame and both children for each test and pumps once, so creation
// messages are handled before a test body starts. Posted commands wait for the next Pump, so tests
// pump before they look at the effect.
class RecordingFrame : public MdiFrame {
 public:
  RecordingFrame()
      : MdiFrame("Tamblin and Browser MDI Demo",
                 {MenuCommand("&About!", 201),
                  MenuPopup("&Orders", {MenuCommand("&New", 302), MenuCommand("&Filter orders", 306)}),
                  MenuPopup("&Window", {MenuCommand("&Cascade", 24337), MenuCommand("&Tile", 24336)}),
                  MenuCommand("&Generate Random Data!", 350, true)}) {}

  std::vector<std::string> log;

  void OnCommand(int command) override {
    log.push_back("begin " + std::to_string(command));
    // Posted ahead of the base call, so a frame that ran posted commands at once would log "begin
    // 404" before "end 201".
    if (command == 201) PostCommand(404);
    MdiFrame::OnCommand(command);
    log.push_back("end " + std::to_string(command));
  }
};

class MdiFrameTest : public GuiTest {
 protected:
  void SetUp() override {
    frame = std::make_unique<RecordingFrame>();
    frame->resize(800, 600);
    frame->show();
    first = new LoggingWindow(WsVScroll);
    second = new LoggingWindow(WsVScroll);
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs with a
    // child that was not created.
    ASSERT_TRUE(frame->CreateChild(first));
    ASSERT_TRUE(frame->CreateChild(second));
    Pump();
  }
  std::unique_ptr<RecordingFrame> frame;
  LoggingWindow* first = nullptr;
  LoggingWindow* second = nullptr;
};

TEST_F(MdiFrameTest, PostedCommandRunsAfterTheCurrentHandler) {
  frame->MenuAction(201)->trigger();
  EXPECT_EQ(frame->log, (std::vector<std::string>{"begin 201", "end 201"}));
  Pump();
  EXPECT_EQ(frame->log, (std::vector<std::string>{"begin 201", "end 201", "begin 404", "end 404"}));
}

TEST_F(MdiFrameTest, TileSetsTheChildrenSideBySideAndCascadeOverlapsThem) {
  frame->PostCommand(CmTileChildren);
  Pump();
  const QRect a = first->SubWindow()->geometry();
  const QRect b = second->SubWindow()->geometry();
  EXPECT_FALSE(a.intersects(b));
  const QSize area = frame->Client()->viewport()->size();
  // Tiny windows would not overlap either, so together they must also cover nine tenths of the
  // viewport: at 800 by 500 that is 360000 of 400000 pixels. The multiplication has to come first,
  // because 9 / 10 alone is 0 in integers.
  EXPECT_GE(a.width() * a.height() + b.width() * b.height(), area.width() * area.height() * 9 / 10);

  frame->PostCommand(CmCascadeChildren);
  Pump();
  const QRect c = first->SubWindow()->geometry();
  const QRect d = second->SubWindow()->geometry();
  EXPECT_TRUE(c.intersects(d));
  // Windows stacked exactly on each other would intersect too, so the corners must differ.
  EXPECT_NE(c.topLeft(), d.topLeft());
}

TEST_F(MdiFrameTest, ActivateMakesAChildActiveAndFocused) {
  frame->activateWindow();
  // Qt gives keyboard focus only inside the active window, and activateWindow merely asks the
  // window system for it.
  QApplication::setActiveWindow(frame.get());
  frame->Activate(first);
  Pump();
  EXPECT_EQ(frame->ActiveChild(), first);
  EXPECT_EQ(frame->FocusedChild(), first);
  EXPECT_TRUE(first->HasFocus());
  frame->Activate(second);
  Pump();
  EXPECT_EQ(frame->ActiveChild(), second);
  EXPECT_EQ(frame->FocusedChild(), second);
  EXPECT_FALSE(first->HasFocus());
  EXPECT_NE(std::find(first->log.begin(), first->log.end(), "killfocus"), first->log.end());
}

TEST_F(MdiFrameTest, MenuIsBuiltFromItsDescriptionAndChecksFollowCommands) {
  QMenuBar* bar = frame->MenuBar();
  QStringList texts;
  for (QAction* a : bar->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"&About!", "&Orders", "&Window"}));
  QMenuBar* corner = frame->RightEndBar();
  ASSERT_NE(corner, nullptr);
  // The bar's right edge, mapped into frame coordinates, may miss the frame's width by one pixel
  // at most.
  EXPECT_GE(corner->mapTo(frame.get(), QPoint(corner->width(), 0)).x(), frame->width() - 1);
  ASSERT_EQ(corner->actions().size(), 1);
  EXPECT_EQ(corner->actions()[0]->text(), "&Generate Random Data!");
  corner->actions()[0]->trigger();
  EXPECT_EQ(frame->log.front(), "begin 350");

  EXPECT_EQ(frame->GetMenuState(306), MfUnchecked);
  frame->CheckMenuItem(306, true);
  EXPECT_EQ(frame->GetMenuState(306), MfChecked);
  frame->CheckMenuItem(306, false);
  EXPECT_EQ(frame->GetMenuState(306), MfUnchecked);
  // An identifier that is in no menu gets its own result, distinct from unchecked.
  EXPECT_EQ(frame->GetMenuState(999), MenuItemMissing);
}

}  // namespace
}  // namespace tamblin::gui::testing
