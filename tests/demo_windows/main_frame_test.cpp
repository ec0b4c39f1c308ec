// The main frame as the user sees it: the menu bar's right-end item while a list is
// maximised, no close button on the lists, cascading, and the program's icon.
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <functional>

#include "demo/resources.h"
#include "demo_fixture.h"
#include "platform/gui/icon.h"

namespace tamblin::test {
namespace {

using demo::Command;

class MainFrame : public DemoTest {
 protected:
  demo::MainWindow& StartActive() {
    script_.Answer({true, true});
    demo::MainWindow& main = Start();
    main.activateWindow();
    QApplication::setActiveWindow(&main);
    Pump();
    return main;
  }
  static std::vector<QMdiSubWindow*> Lists(demo::MainWindow& main) {
    return {main.Customers()->SubWindow(), main.Orders()->SubWindow()};
  }
  static QImage ProgramIcon() {
    return gui::IconImage(demo::ProgramIcon()).convertToFormat(QImage::Format_ARGB32);
  }
};

TEST_F(MainFrame, RandomDataStaysAtTheRightEndAndAnswersAltGWhileAListIsMaximised) {
  demo::MainWindow& main = StartActive();
  for (QMdiSubWindow* maximised : Lists(main)) {
    SCOPED_TRACE(maximised->windowTitle().toStdString());
    maximised->showMaximized();
    Pump();
    QAction* item = main.MenuAction(Command::CmRandomData);
    ASSERT_NE(item, nullptr);
    QMenuBar* shown = nullptr;
    for (QObject* o : item->associatedObjects())
      if (auto* bar = qobject_cast<QMenuBar*>(o); bar != nullptr && bar->isVisible()) shown = bar;
    ASSERT_NE(shown, nullptr) << "the item is on no visible menu bar";
    const QRect at = shown->actionGeometry(item).translated(shown->mapTo(&main, QPoint(0, 0)));
    EXPECT_FALSE(at.isEmpty());
    EXPECT_GE(at.right(), main.width() - 12);  // at the right end, nothing after it

    script_.boxes.clear();
    QTest::keyClick(main.focusWidget() != nullptr ? main.focusWidget() : &main, Qt::Key_G,
                    Qt::AltModifier);
    Pump();
    ASSERT_EQ(script_.boxes.size(), 1u);
    EXPECT_EQ(script_.boxes[0].Caption, "User Information");
    maximised->showNormal();
    Pump();
  }
}

// Where a close button would be, the title bar shows only its own background, as it does
// left of its buttons on the same pixel row.
TEST_F(MainFrame, TheListsShowNoCloseButton) {
  demo::MainWindow& main = StartActive();
  for (QMdiSubWindow* sub : Lists(main)) {
    SCOPED_TRACE(sub->windowTitle().toStdString());
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(sub->windowFlags() & Qt::WindowMaximizeButtonHint);
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    option.titleBarFlags = sub->windowFlags() | Qt::WindowCloseButtonHint;
    option.subControls = QStyle::SC_All;
    option.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub));
    const QRect close = QApplication::style()->subControlRect(QStyle::CC_TitleBar, &option,
                                                              QStyle::SC_TitleBarCloseButton, sub);
    ASSERT_FALSE(close.isEmpty());
    const QImage title = sub->grab(option.rect).toImage();
    const int plain = option.rect.width() / 8;  // between the icon and the centred caption
    int differing = 0;
    for (int y = close.top(); y <= close.bottom(); ++y)
      for (int x = close.left(); x <= close.right(); ++x) differing += title.pixel(x, y) != title.pixel(plain, y);
    EXPECT_EQ(differing, 0);
  }
}

// The title bars' middles belong to their own windows: neither window covers the other's.
TEST_F(MainFrame, CascadeLeavesBothTitleBarsVisible) {
  demo::MainWindow& main = StartActive();
  for (gui::Window* active : {static_cast<gui::Window*>(main.Customers()),
                              static_cast<gui::Window*>(main.Orders())}) {
    main.Activate(active);
    Pump();
    main.OnCommand(Command::CmCascade);
    Pump();
    for (QMdiSubWindow* sub : Lists(main)) {
      SCOPED_TRACE(sub->windowTitle().toStdString());
      const QPoint title(sub->x() + sub->width() / 2, sub->y() + 4);
      QWidget* hit = main.Client()->viewport()->childAt(title);
      while (hit != nullptr && qobject_cast<QMdiSubWindow*>(hit) == nullptr) hit = hit->parentWidget();
      EXPECT_EQ(hit, sub);
    }
    EXPECT_EQ(main.ActiveChild(), active);  // the active list stays active, on top
  }
}

// Arranging or moving the lists paints their bottom lines again: what was scribbled there
// is gone, and each list shows what a full erased repaint shows.
TEST_F(MainFrame, TheBottomLinesArePaintedAgainAfterTileCascadeAndAMove) {
  demo::MainWindow& main = StartActive();
  for (int i = 0; i < 30; ++i) AddCustomer(std::to_string(20000 + i));
  main.Customers()->GoToKey(KeyString(), 0);
  Pump();
  struct Case {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"tile", [&] { main.OnCommand(Command::CmTile); }},
      {"cascade", [&] { main.OnCommand(Command::CmCascade); }},
      {"move", [&] {
         for (QMdiSubWindow* sub : Lists(main)) sub->move(sub->pos() + QPoint(3, 2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();  // once to reach the arrangement, when it changes sizes
    Pump();
    for (demo::DemoListWindow* w : {static_cast<demo::DemoListWindow*>(main.Orders()),
                                    static_cast<demo::DemoListWindow*>(main.Customers())}) {
      gui::DeviceContext dc(*w);
      gui::Rect strip = w->GetClientRect();
      strip.top = strip.bottom - w->FontLineHeight();
      dc.FillRect(strip, gui::Rgb(255, 0, 0));
    }
    c.act();  // again: the same places and sizes, only the bottom lines are repainted
    Pump();
    ExpectListsFullyPainted();
  }
}

TEST_F(MainFrame, TheMainWindowAndTheAboutPanelShowTheProgramsIcon) {
  demo::MainWindow& main = StartActive();
  const QImage icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(main.windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32),
            icon);
  QImage shown;
  script_.Play([&](gui::TransferDialog& d) {
    for (QLabel* label : d.Dialog()->findChildren<QLabel*>())
      if (!label->pixmap().isNull()) shown = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    return static_cast<int>(gui::DialogOk);
  });
  main.OnCommand(Command::CmAbout);
  EXPECT_EQ(shown, icon);
  EXPECT_TRUE(script_.Done());
}

}  // namespace
}  // namespace tamblin::test
