// The demo's commands on a program started over prepared Fileblocks: the order list
// following the customer list, customer and order commands, the filter, the window switch,
// the close command and aborting the program.
#include <QMdiSubWindow>
#include <QMenu>
#include <QAbstractEventDispatcher>
#include <QMenuBar>
#include <QTimerEvent>
#include <cstring>
#include <utility>

#include "demo/resources.h"
#include "demo_fixture.h"
#include "demo/german_locale.h"
#include "fileblock/lifecycle.h"
#include "fileblock/lifecycle_internal.h"
#include "engine/records.h"
#include "gui/gui_test_support.h"
#include "index/keys.h"
#include "platform/fault_files.h"
#include "platform/gui/input_codes.h"

namespace tamblin::test {
namespace {

using Strings = std::vector<std::string>;
using demo::Command;

class DemoCommands : public DemoTest {
 protected:
  // Starts the program (creating both Fileblocks) and adds the customers, and orders for
  // 111 and for 12 and 123, whose keys share a beginning.
  void StartWith(const Strings& customers) {
    script_.Answer({true, true});
    Start();
    ASSERT_TRUE(main_->Started());
    for (const std::string& c : customers) AddCustomer(c);
    AddOrder("111", "APPLES", "  100.00");
    AddOrder("111", "PEARS", " 1000.00");
    AddOrder("111", "PLUMS", "lots");
    AddOrder("111", "FIGS", "  999.99");
    AddOrder("12", "TWELVE", "1.00");
    AddOrder("123", "ONE-TWO-THREE", "1.00");
    main_->Customers()->GoToKey(KeyString(), 0);
    Pump();
    script_.boxes.clear();
  }
  void Press(BrowserWindow* w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    gui::testing::SendKey(w, QEvent::KeyPress, qtKey, mods);
    gui::testing::SendKey(w, QEvent::KeyRelease, qtKey, mods);
    Pump();
  }
  std::string CurrentCustomer() { return main_->Customers()->Data->CurrentKey().Str(); }
  std::string StoredLastName(RecordRef ref) {
    demo::CustomerRecord record{};
    GetRecord(demo::CustomerFileblock, ref, &record);
    return demo::FieldText(record.LastName);
  }
};

TEST_F(DemoCommands, TheOrderListFollowsTheCurrentCustomerExactly) {
  StartWith({"111", "12", "120", "123", "130"});
  EXPECT_EQ(CustomerRows(), (Strings{"111", "12", "120", "123", "130"}));
  EXPECT_EQ(OrderRows(), (Strings{"APPLES", "PEARS", "PLUMS", "FIGS"}));
  Press(main_->Customers(), Qt::Key_Down);  // 12: not the orders of 123
  EXPECT_EQ(OrderRows(), (Strings{"TWELVE"}));
  BrowserWindow* orders = main_->Orders();
  gui::testing::SendKey(orders, QEvent::KeyPress, Qt::Key_Control);
  Press(orders, Qt::Key_End, Qt::ControlModifier);  // the last page stays with 12 as well
  gui::testing::SendKey(orders, QEvent::KeyRelease, Qt::Key_Control);
  EXPECT_EQ(OrderRows(), (Strings{"TWELVE"}));
  Press(main_->Customers(), Qt::Key_Down);  // 120 has none
  EXPECT_EQ(OrderRows(), Strings{});
  Press(main_->Customers(), Qt::Key_Down);
  EXPECT_EQ(OrderRows(), (Strings{"ONE-TWO-THREE"}));
  EXPECT_EQ(StatusText(Command::CmOrderStatus), "Records : 6    Task : 0");  // all orders
}

TEST_F(DemoCommands, NewEditAndSearchCustomer) {
  StartWith({"111", "120", "130"});
  script_.Play(Fill({{100, "ab12x"}, {101, "M\xdcLLER"}, {102, "Eva"}}));
  main_->OnCommand(Command::CmNewCustomer);
  EXPECT_EQ(CurrentCustomer(), "AB12X");  // the new customer is the current row
  EXPECT_EQ(script_.dialogCaptions.back(), "New");
  EXPECT_EQ(CustomerRows(), (Strings{"111", "120", "130", "ab12x"}));

  script_.Play([](gui::TransferDialog& d) {
    EXPECT_EQ(d.ControlText(101), "M\xdcLLER");
    d.SetControlText(101, "MEYER");
    return static_cast<int>(gui::DialogOk);
  });
  main_->OnCommand(Command::CmEditCustomer);
  EXPECT_EQ(StoredLastName(main_->Customers()->CurrentRef()), "MEYER");

  struct Case {
    const char* typed;
    const char* found;  // "" when the search fails
  } searches[] = {{"12", "120"}, {"", "111"}, {"Z", ""}};
  for (const Case& c : searches) {
    script_.boxes.clear();
    script_.Play(Fill({{100, c.typed}}));
    main_->OnCommand(Command::CmSearchCustomer);
    if (*c.found) {
      EXPECT_EQ(CurrentCustomer(), c.found) << c.typed;
      EXPECT_TRUE(script_.boxes.empty()) << c.typed;
    } else {
      EXPECT_EQ(script_.TakeTexts(), Strings{"Search error"}) << c.typed;
    }
  }
  EXPECT_TRUE(script_.Done());
}

TEST_F(DemoCommands, AnEditOfARecordChangedMeanwhileWritesNothing) {
  StartWith({"111", "120"});
  RecordRef ref = main_->Customers()->CurrentRef();
  script_.Play([&](gui::TransferDialog& d) {
    // Another user changes the record while the dialog is open.
    demo::CustomerRecord other{};
    GetRecord(demo::CustomerFileblock, ref, &other);
    demo::SetField(other.LastName, "OTHER");
    PutRecord(demo::CustomerFileblock, ref, &other);
    d.SetControlText(101, "MINE");
    return static_cast<int>(gui::DialogOk);
  });
  main_->OnCommand(Command::CmEditCustomer);
  EXPECT_EQ(script_.TakeTexts(), (Strings{"The record has been changed in the meantime.",
                                          "Error updating record"}));
  EXPECT_EQ(StoredLastName(ref), "OTHER");
}

TEST_F(DemoCommands, ACustomerWithOrdersIsNotDeleted) {
  StartWith({"111", "120"});
  main_->OnCommand(Command::CmDeleteCustomer);  // 111 has orders: no dialog
  ASSERT_EQ(script_.boxes.size(), 1u);
  EXPECT_EQ(script_.boxes[0].Text, "This customer has order entries.  Delete orders first.");
  EXPECT_EQ(script_.boxes[0].Caption, "Delete Error");
  EXPECT_EQ(script_.boxes[0].Flags, 0x10u);
  EXPECT_EQ(CustomerRows().size(), 2u);

  Press(main_->Customers(), Qt::Key_Down);
  script_.boxes.clear();
  script_.Play([](gui::TransferDialog& d) {
    d.SetControlText(101, "TYPED");  // ignored: the record as read is deleted
    return static_cast<int>(gui::DialogOk);
  });
  main_->OnCommand(Command::CmDeleteCustomer);
  EXPECT_EQ(script_.dialogCaptions.back(), "Delete");
  EXPECT_EQ(CustomerRows(), Strings{"111"});
  EXPECT_TRUE(script_.boxes.empty());
}

TEST_F(DemoCommands, NewEditAndDeleteOrder) {
  StartWith({"111", "120"});
  Press(main_->Customers(), Qt::Key_Down);  // 120, no orders yet
  script_.Play([](gui::TransferDialog& d) {
    EXPECT_EQ(d.ControlText(100), "120");
    EXPECT_FALSE(d.IsControlEnabled(100));
    d.SetControlText(101, "NUTS");
    d.SetControlText(103, "5.00");
    return static_cast<int>(gui::DialogOk);
  });
  main_->OnCommand(Command::CmNewOrder);
  EXPECT_EQ(OrderRows(), Strings{"NUTS"});
  script_.Play(Fill({{101, "MORE NUTS"}}));
  main_->OnCommand(Command::CmEditOrder);
  EXPECT_EQ(OrderRows(), Strings{"MORE NUTS"});
  script_.Play(PressOk());
  main_->OnCommand(Command::CmDeleteOrder);
  EXPECT_EQ(OrderRows(), Strings{});
  EXPECT_EQ(StatusText(Command::CmOrderStatus), "Records : 6    Task : 0");
  EXPECT_TRUE(script_.boxes.empty());
}

TEST_F(DemoCommands, TheFilterHidesBalancesFromOneThousandAndNonNumbers) {
  StartWith({"111"});
  main_->OnCommand(Command::CmFilterOrders);
  EXPECT_EQ(OrderRows(), (Strings{"APPLES", "FIGS"}));
  EXPECT_EQ(main_->GetMenuState(Command::CmFilterOrders), gui::MfChecked);
  main_->OnCommand(Command::CmFilterOrders);
  EXPECT_EQ(OrderRows(), (Strings{"APPLES", "PEARS", "PLUMS", "FIGS"}));
  EXPECT_EQ(main_->GetMenuState(Command::CmFilterOrders), gui::MfUnchecked);
}

// The first click on an inactive list only activates it; the double click still edits the
// record of the row clicked, in the dialog of that list.
TEST_F(DemoCommands, ADoubleClickOnAnInactiveListEditsTheRowDoubleClicked) {
  StartWith({"111", "12", "120", "123", "130"});
  struct Case {
    bool customers;
    int row;
    const char* resource;
    int control;
    const char* shown;
  } cases[] = {{false, 3, "ORDER", 101, "PLUMS"},  // the orders of 111, the current customer
               {true, 5, "CUSTOMER", 100, "130"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    BrowserWindow* list = c.customers ? static_cast<BrowserWindow*>(main_->Customers())
                                      : static_cast<BrowserWindow*>(main_->Orders());
    BrowserWindow* other = c.customers ? static_cast<BrowserWindow*>(main_->Orders())
                                       : static_cast<BrowserWindow*>(main_->Customers());
    main_->Activate(other);
    Pump();
    ASSERT_FALSE(list->Armed);
    std::string resource, shown;
    script_.Play([&](gui::TransferDialog& d) {
      resource = d.Resource().name;
      shown = d.ControlText(c.control);
      return static_cast<int>(gui::DialogCancel);
    });
    const QPoint at(10, list->LineTop(c.row) + 2);
    using gui::testing::SendMouse;
    SendMouse(list, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(list, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    SendMouse(list, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(list, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    Pump();
    EXPECT_EQ(list->Data->CurrentRow, c.row);
    EXPECT_EQ(resource, c.resource);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(script_.dialogCaptions.back(), "Edit");
  }
  EXPECT_TRUE(script_.Done());
}

// Under a locale whose decimal point is a comma the money is still written and read with a
// point: the filter shows what is below 1000, and random data writes "1234.56".
TEST_F(DemoCommands, UnderAGermanLocaleTheFilterAndRandomDataUseADecimalPoint) {
  GermanLocale german;
  ASSERT_TRUE(german.Active());
  StartWith({"111"});
  main_->OnCommand(Command::CmFilterOrders);
  EXPECT_EQ(OrderRows(), (Strings{"APPLES", "FIGS"}));
  main_->OnCommand(Command::CmRandomData);
  Pump();
  std::int32_t orders = UsedKeys(demo::OrderFileblock, 1);
  ASSERT_GT(orders, 6);
  for (RecordRef ref = 7; ref <= orders; ++ref) {  // the random ones
    demo::OrderRecord order{};
    GetRecord(demo::OrderFileblock, ref, &order);
    for (std::string money : {demo::FieldText(order.Amount), demo::FieldText(order.Balance)}) {
      SCOPED_TRACE(money);
      ASSERT_EQ(money.size(), 8u);
      EXPECT_EQ(money[5], '.');
      double value = 0;
      EXPECT_TRUE(demo::ReadBalance(money.c_str(), value));
      EXPECT_LT(value, 9999.01);
    }
  }
}

// Each menu item sits in its popup under its text and runs its own command: what it opens
// or shows tells which one ran.
TEST_F(DemoCommands, MenuItemsRunTheirCommands) {
  StartWith({"111", "120"});
  struct Case {
    Command command;
    const char* popup;  // "" for an item of the bar
    const char* text;
    const char* opens;  // resource and caption of the dialog, or the caption of a box
  } cases[] = {
      {Command::CmAbout, "", "&About!", "ABOUT About"},
      {Command::CmNewCustomer, "&Customer", "&New", "CUSTOMER New"},
      {Command::CmDeleteCustomer, "&Customer", "&Delete", "Delete Error"},  // 111 has orders
      {Command::CmSearchCustomer, "&Customer", "&Search", "CUSTOMER Search"},
      {Command::CmEditCustomer, "&Customer", "&Edit", "CUSTOMER Edit"},
      {Command::CmCustomerStatus, "&Customer", "Sta&tus", "Status"},
      {Command::CmNewOrder, "&Orders", "&New", "ORDER New"},
      {Command::CmDeleteOrder, "&Orders", "&Delete", "ORDER Delete"},
      {Command::CmEditOrder, "&Orders", "&Edit", "ORDER Edit"},
      {Command::CmOrderStatus, "&Orders", "Sta&tus", "Status"},
      {Command::CmRandomData, "", "&Generate Random Data!", "User Information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QAction* item = main_->MenuAction(c.command);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text().toStdString(), c.text);
    auto* popup = qobject_cast<QMenu*>(item->parent());
    EXPECT_EQ(popup != nullptr ? popup->title().toStdString() : "", c.popup);
    std::string opened;
    script_.Play([&](gui::TransferDialog& d) {
      opened = d.Resource().name + " " + d.Caption();
      return static_cast<int>(gui::DialogCancel);
    });
    script_.boxes.clear();
    item->trigger();
    Pump();
    if (!script_.boxes.empty()) opened = script_.boxes.front().Caption;
    EXPECT_EQ(opened, c.opens);
    if (!script_.Done()) script_.RunDialogsLeft();
  }
  // The popups hold their items in this order, the Window popup its two.
  QStringList bar;
  for (QAction* a : main_->MenuBar()->actions()) bar << a->text();
  EXPECT_EQ(bar, (QStringList{"&About!", "&Customer", "&Orders", "&Window"}));
  EXPECT_EQ(main_->MenuAction(Command::CmCascade)->text(), "&Cascade");
  EXPECT_EQ(main_->MenuAction(Command::CmTile)->text(), "&Tile");
  EXPECT_EQ(main_->MenuAction(Command::CmFilterOrders)->text(), "&Filter orders");
}

// The dialogs move each field through a transfer area of its own size: every field typed
// to its limit is stored whole in its own place, and one character more is refused.
TEST_F(DemoCommands, DialogsTransferEachFieldInItsOwnSize) {
  StartWith({"111"});
  struct Field {
    int control;
    int size;
  };
  const Field customer[] = {{100, 6}, {101, 16}, {102, 16}, {103, 26}, {104, 21}, {105, 3}, {106, 11}, {107, 13}};
  const Field order[] = {{101, 26}, {102, 11}, {103, 11}};
  auto fill = [](const Field* fields, std::size_t n) {
    return [fields, n](gui::TransferDialog& d) {
      for (std::size_t i = 0; i < n; ++i) {
        const Field& f = fields[i];
        EXPECT_FALSE(d.TypeText(f.control, QString(f.size, QChar('0' + f.control % 10))));
        EXPECT_TRUE(d.TypeText(f.control, QString(f.size - 1, QChar('0' + f.control % 10))));
      }
      return static_cast<int>(gui::DialogOk);
    };
  };
  script_.Play(fill(customer, std::size(customer)));
  main_->OnCommand(Command::CmNewCustomer);
  demo::CustomerRecord c{};
  GetRecord(demo::CustomerFileblock, main_->Customers()->CurrentRef(), &c);
  const std::string stored[] = {demo::FieldText(c.CustomerNo), demo::FieldText(c.LastName),
                                demo::FieldText(c.FirstName),  demo::FieldText(c.Address),
                                demo::FieldText(c.City),       demo::FieldText(c.State),
                                demo::FieldText(c.Zip),        demo::FieldText(c.Phone)};
  for (std::size_t i = 0; i < std::size(customer); ++i)
    EXPECT_EQ(stored[i], std::string(customer[i].size - 1, static_cast<char>('0' + customer[i].control % 10)))
        << customer[i].control;

  Pump();  // the order list follows the new customer
  script_.Play(fill(order, std::size(order)));
  main_->OnCommand(Command::CmNewOrder);
  demo::OrderRecord o{};
  GetRecord(demo::OrderFileblock, main_->Orders()->CurrentRef(), &o);
  EXPECT_EQ(demo::FieldText(o.CustomerNo), stored[0]);
  EXPECT_EQ(demo::FieldText(o.Product), std::string(25, '1'));
  EXPECT_EQ(demo::FieldText(o.Amount), std::string(10, '2'));
  EXPECT_EQ(demo::FieldText(o.Balance), std::string(10, '3'));
  EXPECT_TRUE(script_.Done());
}

// A number typed in the Delete dialog changes nothing: the customer read is deleted, the one
// typed stays. A customer whose key is above every order's is deletable too (the orders
// search then ends with 10210), and so is one whose search meets another customer's orders.
TEST_F(DemoCommands, DeleteRemovesTheCustomerReadWhatEverTheSearchOfOrdersMeets) {
  StartWith({"110", "111", "120", "999"});
  struct Case {
    int downs;  // from the first row
    const char* typed;
    Strings left;
  } cases[] = {
      {2, "110", {"110", "111", "999"}},  // 120: the search meets 123's orders
      {2, "", {"110", "111"}},            // 999: nothing at or after it among the orders
      {0, "111", {"111"}},                // 110: the search meets 111's orders
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    main_->Customers()->GoToKey(KeyString(), 0);
    Pump();
    for (int i = 0; i < c.downs; ++i) Press(main_->Customers(), Qt::Key_Down);
    if (c.left.size() == 2) Press(main_->Customers(), Qt::Key_Down);
    script_.Play(Fill({{100, c.typed}}));
    main_->OnCommand(Command::CmDeleteCustomer);
    Pump();
    EXPECT_EQ(CustomerRows(), c.left);
    EXPECT_EQ(script_.TakeTexts(), Strings{});
  }
  EXPECT_EQ(UsedKeys(demo::CustomerFileblock, 1), 1);
}

// The status box switches the list's refreshes off only while it shows.
TEST_F(DemoCommands, TheStatusBoxLeavesTheRefreshesOn) {
  StartWith({"111"});
  for (int command : {Command::CmCustomerStatus, Command::CmOrderStatus}) {
    bool suspendedWhileShown = false;
    BrowserWindow* list = command == Command::CmCustomerStatus ? static_cast<BrowserWindow*>(main_->Customers())
                                                               : static_cast<BrowserWindow*>(main_->Orders());
    script_.OnBox = [&] { suspendedWhileShown = list->RefreshSuspended; };
    EXPECT_NE(StatusText(command), "?");
    script_.OnBox = nullptr;
    EXPECT_TRUE(suspendedWhileShown);
    EXPECT_FALSE(list->RefreshSuspended);
  }
}

TEST_F(DemoCommands, ClosingTheMainWindowClosesBothFileblocksAndStopsTheEngine) {
  StartWith({"111"});
  Stop();
  EXPECT_FALSE(Engine.EngineInitialised);
  InitEngine(0, 0, 0);
  for (const char* name : {"KALDACUS", "KALDAORD"}) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, name, false, false, false, false);
    EXPECT_TRUE(EngineOk) << name << " " << EngineError;  // closed cleanly, not held
    if (fb != nullptr) CloseFileblock(fb);
  }
}

TEST_F(DemoCommands, TabSwitchesAndCloseIsRefused) {
  StartWith({"111"});
  main_->Activate(main_->Customers());
  main_->Customers()->SetFocus();
  Pump();
  Press(main_->Customers(), Qt::Key_Tab);
  EXPECT_EQ(main_->ActiveChild(), main_->Orders());
  main_->Orders()->SetFocus();
  Pump();
  Press(main_->Orders(), Qt::Key_Tab);
  EXPECT_EQ(main_->ActiveChild(), main_->Customers());

  for (BrowserWindow* w : {static_cast<BrowserWindow*>(main_->Customers()),
                           static_cast<BrowserWindow*>(main_->Orders())}) {
    for (QAction* a : w->SubWindow()->systemMenu()->actions())
      EXPECT_FALSE(a->text().contains("Close")) << a->text().toStdString();
    w->SubWindow()->close();
    Pump();
    EXPECT_TRUE(w->SubWindow()->isVisible());
  }
  EXPECT_EQ(main_->Children().size(), 2u);
}

TEST_F(DemoCommands, AbortProgramEndsWithBothFileblocksClosed) {
  StartWith({"111", "120"});
  EXPECT_EXIT(
      {
        demo::SetProgramEnd(nullptr);  // the real end: the exit procedures, then the process
        script_.Answer({true});
        main_->Customers()->ReportError(BrowseFailed);
      },
      ::testing::ExitedWithCode(1), "");
  // Forget this process's handles without writing; a clean close by the ended program is
  // what must show on disk.
  DiscardFileblock(demo::CustomerFileblock);
  DiscardFileblock(demo::OrderFileblock);
  main_.reset();
  InitEngine(0, 0, 0);
  for (const char* name : {"KALDACUS", "KALDAORD"}) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, name, false, false, false, false);
    EXPECT_TRUE(EngineOk) << name << " " << EngineError;
    if (fb != nullptr) CloseFileblock(fb);
  }
}

TEST_F(DemoCommands, AbortDeclinedKeepsTheProgramWithoutTimerRefreshes) {
  StartWith({"111"});
  script_.Answer({false});
  main_->Customers()->ReportError(BrowseLocked);
  EXPECT_EQ(ended_, -1);
  EXPECT_TRUE(main_->Customers()->RefreshSuspended);
  main_->Customers()->ReportError(BrowseNothing);  // nothing asked
  EXPECT_TRUE(script_.Done());
}

// A tick of the list's refresh timer, as the system delivers it.
void Tick(BrowserWindow& window) {
  for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(&window)) {
    QTimerEvent tick(timer.timerId);
    QApplication::sendEvent(&window, &tick);
  }
}

// While the abort question is open, the list's timer ticks on; its refresh would fail as the
// first did and ask again on top of the open question.
TEST_F(DemoCommands, ARefreshTickWhileTheAbortQuestionIsOpenAsksNothingMore) {
  StartWith({"111", "120"});
  BrowserWindow& customers = *main_->Customers();
  customers.StartTimer(demo::RefreshTimer, demo::RefreshPeriodMs);  // as in a network mode
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  faults.Fail(platform::AnyCall, 1, platform::AccessDenied).Sticky();
  script_.Answer({false});
  bool ticked = false;
  script_.OnBox = [&] {
    if (!std::exchange(ticked, true)) Tick(customers);
  };
  Tick(customers);
  platform::SetFileServices(nullptr);
  EXPECT_EQ(script_.TakeTexts(), Strings{"Abort program?"});
  EXPECT_TRUE(customers.RefreshSuspended);
  EXPECT_EQ(ended_, -1);
}

}  // namespace
}  // namespace tamblin::test
