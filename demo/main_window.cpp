/*
 * Starts the engine, opens both Fileblocks and creates the list windows, then turns menu and
 * posted commands into calls on those windows. A failed or cancelled start leaves started_ false,
 * and commands are then ignored. The destructor takes down whatever part of the start was reached.
 * The list windows talk to each other through commands posted here, such as CmCustomerChanged.
 */
#include "demo/main_window.h"

#include <cstdint>
#include <span>

#include "demo/customer_order_files.h"
#include "demo/random_data.h"
#include "demo/resources.h"
#include "demo/user_interface.h"
#include "fileblock/lifecycle.h"
#include "engine/locks.h"
#include "fileblock/startup.h"
#include "engine/call_guard.h"
#include "index/keys.h"
#include "platform/clock.h"
#include "platform/gui/cursor.h"
#include "platform/gui/posted_call.h"
#include "platform/gui/transfer_dialog.h"
#include "platform/heap.h"

namespace tamblin::demo {

MainWindow::MainWindow() : gui::MdiFrame(MainTitle, MainMenu()) {
  // The class icon, which the About box shows as well.
  gui::SetApplicationIcon(ProgramIcon());
  gui::ShowApplicationIcon(*this);
  Startup startup = RunStartup();
  if (startup == Startup::Failed) ShowDbError("Fileblock could not be initialized.");
  // A cancelled mode dialog ends here without a message, since the user chose it.
  if (startup != Startup::Done) return;
  started_ = CreateListWindows();
}

MainWindow::~MainWindow() {
  // The frame's windows go first, then the Fileblocks, then the engine; what the closing
  // calls leave in the status is shown by the exit procedure.
  delete customerWindow_;
  delete orderWindow_;
  customerWindow_ = nullptr;
  orderWindow_ = nullptr;
  // Each Fileblock is tested by itself because a start that fails half-way may have opened only
  // one of them, or none.
  if (CustomerFileblock != nullptr) CloseFileblock(CustomerFileblock);
  if (OrderFileblock != nullptr) CloseFileblock(OrderFileblock);
  if (Engine.EngineInitialised) ExitEngine();
}

namespace {

// The mode dialog's transfer buffer: the selection states of its three radio buttons, in the
// order of its controls, 16 bits each, little-endian.
struct ModeSelection {
  // Little-endian 1: single user is preselected, and it also stays the mode when no dialog is
  // shown.
  std::uint8_t SingleUser[2] = {1, 0};
  std::uint8_t MsNet[2] = {0, 0};
  std::uint8_t Novell[2] = {0, 0};
};
static_assert(sizeof(ModeSelection) == 6);

}  // namespace

// The order is fixed: the network mode must be known before InitEngine, and the engine must run
// before a Fileblock is opened. Cancelling the dialog returns before anything is initialised.
MainWindow::Startup MainWindow::RunStartup() {
  ModeSelection mode;
  bool netSupport = !NoNetSupport();
  // Asked before InitEngine, the query leaves "Initialization not yet done" in the status,
  // which the exit procedure would show after a cancelled dialog.
  ClearStatus();
  if (netSupport) {
    gui::TransferDialog dialog(NetTypeDialog());
    auto* bytes = reinterpret_cast<std::uint8_t*>(&mode);
    if (dialog.Execute(nullptr, std::span<std::uint8_t>(bytes, sizeof mode)) != gui::DialogOk)
      return Startup::Cancelled;
  }
  std::uint8_t netMode = mode.MsNet[0] == 1 ? MsNetShare : mode.Novell[0] == 1 ? Novell : SingleUser;

  // The engine's page buffer gets about 500,000 bytes of what the heap can still supply.
  auto free = static_cast<std::int64_t>(platform::HeapFree());
  std::int64_t keepFree = free - MemoryLeftToOthers;
  // InitEngine takes this amount as a 32-bit number. With 3,000,000,000 bytes free, 2,999,500,000
  // would not fit and is cut to 2,147,483,647.
  if (keepFree > INT32_MAX) keepFree = INT32_MAX;
  InitEngine(netMode, static_cast<std::int32_t>(keepFree), 0);
  if (!EngineOk) return Startup::Failed;

  // Both opens run before either result is tested, so a failure with the customers does not keep
  // the orders from being tried.
  bool customers = OpenCustomerFile();
  bool orders = OpenOrderFile();
  return customers && orders ? Startup::Done : Startup::Failed;
}

bool MainWindow::CreateListWindows() {
  orderWindow_ = OrderWindow::Create("Order Information", OrderFileblock, 1, KeyString(),
                                     KeyString());
  // A window already made when the other one fails stays in its member, and the destructor deletes
  // it.
  if (orderWindow_ == nullptr) return false;
  customerWindow_ = CustomerWindow::Create("Customer Information", CustomerFileblock, 1,
                                           KeyString(), KeyString());
  if (customerWindow_ == nullptr) return false;
  CreateChild(orderWindow_);
  CreateChild(customerWindow_);
  // The lists are positioned only after both windows have become children of the frame.
  orderWindow_->GoToKey(KeyString(), 0);
  customerWindow_->GoToKey(KeyString(), 0);
  return true;
}

void MainWindow::SetupWindow() {
  gui::MdiFrame::SetupWindow();
  // Posted rather than called, so that the tiling happens once the set-up is over.
  PostCommand(CmTile);
  RecordFocusChild();
  // Remembers which list had the focus at the start; SwitchWindow compares with it to choose its
  // target.
  startFocusChild_ = focusChild_;
}

void MainWindow::RecordFocusChild() {
  gui::Window* focused = FocusedChild();
  // The focus may be outside the lists, so the active child serves instead. When there is neither,
  // the last recorded child stays.
  if (focused == nullptr) focused = ActiveChild();
  if (focused != nullptr) focusChild_ = focused;
}

void MainWindow::OnCommand(int command) {
  // Without a complete start the window pointers may be null, and the handlers below use them
  // unchecked.
  if (!started_) return;
  switch (command) {
    case CmAbout: About(); break;
    case CmNewCustomer: customerWindow_->NewCustomer(); break;
    case CmDeleteCustomer: customerWindow_->DeleteCustomer(); break;
    case CmSearchCustomer: customerWindow_->SearchCustomer(); break;
    case CmEditCustomer: customerWindow_->EditCustomer(true); break;
    // Posted by a double click in the list. It differs from the menu's edit only in skipping the
    // extra first read.
    case CmEditCustomerPosted: customerWindow_->EditCustomer(false); break;
    case CmCustomerStatus: ShowStatus(*customerWindow_, CustomerFileblock); break;
    case CmNewOrder: orderWindow_->NewOrder(*customerWindow_); break;
    case CmDeleteOrder: orderWindow_->DeleteOrder(); break;
    case CmEditOrder: orderWindow_->EditOrder(true); break;
    case CmEditOrderPosted: orderWindow_->EditOrder(false); break;
    case CmFilterOrders:
      orderWindow_->ToggleFilter();
      // The check mark is inverted from its own present state, so it keeps step with the filter
      // only as long as both are toggled together here.
      CheckMenuItem(CmFilterOrders, GetMenuState(CmFilterOrders) == gui::MfUnchecked);
      break;
    case CmOrderStatus: ShowStatus(*orderWindow_, OrderFileblock); break;
    case CmRandomData: RandomData(); break;
    // Posted by the customer window after it has drawn its current row; CurrentCustomer is filled
    // by then.
    case CmCustomerChanged: orderWindow_->FollowCurrentCustomer(); break;
    case CmSwitchWindow: SwitchWindow(); break;
    case CmTile: Arrange(true); break;
    case CmCascade: Arrange(false); break;
    default: gui::MdiFrame::OnCommand(command); break;
  }
}

// Tiling or cascading, then the bottom line of each list, which the move may leave half
// painted.
void MainWindow::Arrange(bool tile) {
  if (tile)
    Tile();
  else
    Cascade();
  // A height of 0 means the font could not be measured, so there is no strip to repaint.
  if (customerWindow_->FontLineHeight() == 0) return;
  customerWindow_->RepaintBottomLine();
  orderWindow_->RepaintBottomLine();
}

void MainWindow::SwitchWindow() {
  RecordFocusChild();
  // While the focus is on the list that had it at the start, the order window is chosen, otherwise
  // the customer window.
  gui::Window* target = focusChild_ == startFocusChild_ ? static_cast<gui::Window*>(orderWindow_)
                                                        : customerWindow_;
  // The activation waits until the current command or key has been handled. `target` is captured
  // by value because it is a local that is gone by then.
  gui::PostCall(this, [this, target] { Activate(target); });
}

void MainWindow::About() {
  gui::TransferDialog dialog(AboutDialog());
  (void)dialog.Execute(this, {});
}

void MainWindow::ShowStatus(DemoListWindow& window, Fileblock fb) {
  // Keeps timer refreshes from running while the count is taken and the message box is open; both
  // outcomes reach the matching call at the end.
  window.SuspendRefresh(true);
  std::int32_t count = UsedKeys(fb, window.KeyNumber());
  // When the count fails, no box appears and the command ends silently.
  if (ErrorClass() == 0) {
    std::string text = "Records : " + std::to_string(count) + "    Task : " +
                       std::to_string(TaskNumber(fb));
    CurrentUserInterface().MessageBox(text, "Status", MbTaskModal);
  }
  window.SuspendRefresh(false);
}

void MainWindow::RandomData() {
  gui::ShowWaitCursor();
  StandardRandom random;
  // The seed is the time of day in milliseconds, below 86,400,000 and so within 32 bits; runs at
  // different times give different customers.
  random.Seed(static_cast<std::uint32_t>(platform::CurrentClock().TimeOfDayMs()));
  AddRandomCustomers(random);
  gui::ShowArrowCursor();
  // The new customers were added behind the window's back, so its rows must be built again to show
  // them.
  customerWindow_->Refresh();
  CurrentUserInterface().MessageBox(RandomDataMessage, RandomDataCaption, MbOk);
}

}  // namespace tamblin::demo
