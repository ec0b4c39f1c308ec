// The "Mode of operation" dialog at start: single user is its default answer and Enter takes
// it, the mode chosen is the engine's and shares both Fileblocks, and Cancel ends the program
// without a word.
#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "demo/resources.h"
#include "demo_fixture.h"
#include "engine/locks.h"

namespace tamblin::test {
namespace {

using ModeDialog = DemoTest;

TEST_F(ModeDialog, TheModeChosenIsTheEnginesAndANetworkModeSharesBothFileblocks) {
  script_.Answer({true, true});
  Start();
  Stop();
  script_.boxes.clear();
  struct Case {
    int radio;  // 0: the default
    std::uint8_t mode;
  } cases[] = {{0, SingleUser}, {demo::IdMsNet, MsNetShare}, {demo::IdNovell, Novell}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    int shown = script_.modeDialogs;
    script_.modePlay = [&](gui::TransferDialog& d) {
      if (c.radio != 0) d.SetChecked(c.radio, true);
      return static_cast<int>(gui::DialogOk);
    };
    demo::MainWindow& main = Start();
    ASSERT_TRUE(main.Started());
    EXPECT_EQ(script_.modeDialogs, shown + 1);
    EXPECT_EQ(CurrentNetMode(), c.mode);
    const bool shared = c.mode != SingleUser;
    EXPECT_EQ(IsNetFileblock(demo::CustomerFileblock), shared);
    EXPECT_EQ(IsNetFileblock(demo::OrderFileblock), shared);
    EXPECT_EQ(main.Customers()->Data->SharedFileblock, shared);
    EXPECT_EQ(main.Orders()->Data->SharedFileblock, shared);
    // Each list's refresh timer: every 10 s in a network mode, none for a single user.
    for (BrowserWindow* list : {static_cast<BrowserWindow*>(main.Customers()),
                                static_cast<BrowserWindow*>(main.Orders())}) {
      std::vector<int> periods;
      for (const auto& t : QAbstractEventDispatcher::instance()->registeredTimers(list))
        periods.push_back(t.interval);
      EXPECT_EQ(periods, shared ? std::vector<int>{10000} : std::vector<int>{});
    }
    Stop();
  }
  EXPECT_TRUE(script_.boxes.empty());
}

TEST_F(ModeDialog, EnterTakesSingleUser) {
  script_.Answer({true, true});
  bool singleShown = false;
  script_.modePlay = [&](gui::TransferDialog& d) {
    singleShown = d.IsChecked(demo::IdSingleUser) && !d.IsChecked(demo::IdMsNet) &&
                  !d.IsChecked(demo::IdNovell);
    QTimer::singleShot(0, [&d] { QTest::keyClick(d.Dialog(), Qt::Key_Return); });
    int code = d.Dialog()->exec();
    return code == QDialog::Rejected ? static_cast<int>(gui::DialogCancel) : code;
  };
  demo::MainWindow& main = Start();
  EXPECT_TRUE(singleShown);
  ASSERT_TRUE(main.Started());
  EXPECT_EQ(script_.modeDialogs, 1);
  EXPECT_EQ(CurrentNetMode(), SingleUser);
  EXPECT_FALSE(IsNetFileblock(demo::CustomerFileblock));
}

TEST_F(ModeDialog, CancelEndsTheProgramWithoutAMessage) {
  script_.modePlay = [](gui::TransferDialog&) { return static_cast<int>(gui::DialogCancel); };
  demo::MainWindow& main = Start();
  EXPECT_FALSE(main.Started());
  EXPECT_EQ(script_.modeDialogs, 1);
  demo::DemoExitProc();  // what the program's end runs
  EXPECT_EQ(script_.TakeTexts(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists("KALDACUS.DAT"));
}

}  // namespace
}  // namespace tamblin::test
