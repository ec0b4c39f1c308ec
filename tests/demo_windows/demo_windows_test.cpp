// The demo program end to end: start-up, the list windows following each other, the
// customer and order commands, the filter, random data, window switching and aborting.
#include <QMdiSubWindow>
#include <QMenu>
#include <filesystem>
#include <map>

#include "demo/random_data.h"
#include "demo/resources.h"
#include "demo_fixture.h"
#include "fileblock/lifecycle.h"
#include "engine/records.h"
#include "index/keys.h"
#include "platform/fault_files.h"
#include "platform/gui/screenshot.h"

namespace tamblin::test {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;
using demo::Command;

TEST_F(DemoTest, AFirstStartCreatesBothFileblocks) {
  script_.Answer({true, true});
  demo::MainWindow& main = Start();
  EXPECT_TRUE(main.Started());
  EXPECT_EQ(script_.TakeTexts(), (Strings{"Customer data file does not exist. Create?",
                                          "Order data file does not exist. Create?"}));
  for (const char* file : {"KALDACUS.DAT", "KALDACUS.IX", "KALDAORD.DAT", "KALDAORD.IX"})
    EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(main.windowTitle().toStdString(), "Tamblin and Browser MDI Demo");
  ASSERT_EQ(main.Children().size(), 2u);
  EXPECT_EQ(main.Children()[0]->objectName().toStdString(), "OrderWin");  // created first
  EXPECT_EQ(main.Children()[1]->objectName().toStdString(), "CustomerWin");
  EXPECT_EQ(StatusText(Command::CmCustomerStatus), "Records : 0    Task : 0");
}

TEST_F(DemoTest, DecliningToCreateStopsTheProgram) {
  script_.Answer({false, false});
  demo::MainWindow& main = Start();
  EXPECT_FALSE(main.Started());
  EXPECT_EQ(script_.TakeTexts(), (Strings{"Customer data file does not exist. Create?",
                                          "Order data file does not exist. Create?",
                                          "Fileblock could not be initialized."}));
}

TEST_F(DemoTest, RandomDataAddsTenCustomersWithOneToFiveOrdersEach) {
  script_.Answer({true, true});
  Start();
  script_.boxes.clear();
  main_->OnCommand(Command::CmRandomData);
  Pump();
  ASSERT_EQ(script_.boxes.size(), 1u);
  EXPECT_EQ(script_.boxes[0].Text,
            "Created 10 new customers (randomly)\n\reach with 1 to 5 order entries.");
  EXPECT_EQ(script_.boxes[0].Caption, "User Information");
  script_.boxes.clear();
  EXPECT_EQ(StatusText(Command::CmCustomerStatus), "Records : 10    Task : 0");
  std::string orders = StatusText(Command::CmOrderStatus);
  int n = std::stoi(orders.substr(orders.find(':') + 2));
  EXPECT_GE(n, 10);
  EXPECT_LE(n, 50);
  EXPECT_EQ(CustomerRows().size(), 10u);
  EXPECT_FALSE(OrderRows().empty());
}

// Moving to a customer fills the page, reading each row's record once, and drawing the current
// row takes the current customer from its row just built rather than reading it again; a plain
// repaint reads the current customer once. Either way the order list learns the customer.
TEST_F(DemoTest, MovingToACustomerOrRepaintingReadsEachRecordOnce) {
  platform::FaultFiles counting;
  platform::SetFileServices(&counting);
  script_.Answer({true, true});
  demo::MainWindow& main = Start();
  for (const char* number : {"111", "120", "130"}) AddCustomer(number);
  main.Customers()->Refresh();
  Pump();
  ASSERT_EQ(CustomerRows().size(), 3u);
  // The customer records read, by slot.
  auto reads = [&] {
    std::map<std::int64_t, int> bySlot;
    for (const platform::CallRecord& r : counting.Log(platform::Only(platform::FileCall::Read)))
      if (r.Path.find(demo::CustomerFileblockName) != std::string::npos &&
          r.Length == sizeof(demo::CustomerRecord))
        ++bySlot[r.Position / r.Length];
    counting.ClearLog();
    return bySlot;
  };
  using Reads = std::map<std::int64_t, int>;
  reads();
  main.Customers()->GoToKey(KeyString("120"), 2);
  Pump();
  EXPECT_EQ(reads(), (Reads{{1, 1}, {2, 1}, {3, 1}}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(demo::CurrentCustomer), 3), "120");
  main.Customers()->InvalidateRect(nullptr, true);
  main.Customers()->UpdateWindow();
  Pump();
  EXPECT_EQ(reads(), (Reads{{2, 1}}));
  main.Customers()->LineDown();
  Pump();
  EXPECT_EQ(reads(), (Reads{{3, 1}}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(demo::CurrentCustomer), 3), "130");
  Stop();
  platform::SetFileServices(nullptr);
}

TEST_F(DemoTest, TheListsAreFullyPaintedAtAStartWithMoreRowsThanFitAndAfterTileAndCascade) {
  script_.Answer({true, true});
  Start();
  for (int i = 0; i < 60; ++i) {
    std::string number = std::to_string(10100 + i);
    AddCustomer(number);
    AddOrder(number, "P" + number, "1.00");
  }
  Stop();
  demo::MainWindow& main = Start();  // the files exist now: nothing is asked
  ASSERT_TRUE(main.Started());
  ASSERT_LT(main.Customers()->VisibleRows, 60);
  ASSERT_EQ(CustomerRows().size(), main.Customers()->VisibleRows);
  {
    SCOPED_TRACE("start");
    ExpectListsFullyPainted();
  }
  Pump();
  main.OnCommand(Command::CmCascade);
  Pump();
  main.OnCommand(Command::CmTile);
  Pump();
  SCOPED_TRACE("tile after cascade");
  ExpectListsFullyPainted();
}

}  // namespace
}  // namespace tamblin::test
