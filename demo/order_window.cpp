/*
 * Shows the orders of one customer in a list window and runs the order commands on them. The key
 * range in OrderData selects the customer, and FilterRecord can then drop rows by balance. Row
 * texts, the filter and the dialogs all work on the shared OrderBuffer, so a record has to be read
 * into it before its fields are used.
 */
#include "demo/order_window.h"

#include <cstring>

#include "demo/ansi_text.h"
#include "demo/customer_order_files.h"
#include "demo/customer_window.h"
#include "demo/dialogs.h"
#include "demo/resources.h"
#include "demo/user_interface.h"

namespace tamblin::demo {

// The length test adds to the base class's range: with both bounds at 7, the key 70 is refused for
// its length of 2 even where the base class accepts it.
bool OrderData::KeyInRange(const KeyString& key) {
  if (!BrowserData::KeyInRange(key)) return false;
  return !ExactRange() || key.Length == LowKey.Length;
}

KeyString OrderData::TopOfRange() {
  // The customer's key itself: searching down from it with the largest reference meets the
  // customer's last order before any longer key that begins with it.
  return ExactRange() ? LowKey : BrowserData::TopOfRange();
}

OrderWindow::OrderWindow(std::string_view title)
    : DemoListWindow(title, "OrderWin", CmEditOrderPosted) {
  FilterOn = false;
}

OrderWindow* OrderWindow::Create(std::string_view title, Fileblock fb, ::tamblin::KeyNumber k,
                                 const KeyString& lowKey, const KeyString& highKey) {
  auto* window = new OrderWindow(title);
  auto* data = new OrderData;
  // After a failed Init the data object is deleted and Connect is still called, with null; its
  // result alone decides whether a window is returned.
  if (!data->Init(true, fb, 1, 50, k, lowKey, highKey, &OrderBuffer, false)) {
    delete data;
    data = nullptr;
  }
  if (!window->Connect(data, HeaderLine(), "")) {
    delete window;
    return nullptr;
  }
  return window;
}

// The column widths 25, 15 and 15 must match those in BuildRowText, or the headings no longer
// stand above their columns.
std::string OrderWindow::HeaderLine() {
  return PadRight(PadRight("Product", 25) + " " + PadRight("Price", 15) + " " +
                      PadRight("Balance", 15),
                  128);
}

// Takes the fields from OrderBuffer, which must already hold this row's record. A row whose read
// failed shows its key instead.
BrowserStatus OrderWindow::BuildRowText(BrowserRow& row) {
  std::string text;
  if (row.ReadStatus != 0) {
    text = "****  " + row.Key.Str();
  } else {
    text = PadRight(FieldText(OrderBuffer.Product), 25) + " " +
           PadRight(FieldText(OrderBuffer.Amount), 15) + " " +
           PadRight(FieldText(OrderBuffer.Balance), 15);
  }
  row.Line(1).Assign(PadRight(text, 128));
  return BrowseOk;
}

// With the filter on, a row is refused until its balance has been read and found below the limit:
// 999.99 is shown, 1000.00 is not. An empty or unreadable balance also keeps the order out of the
// list.
BrowserStatus OrderWindow::FilterRecord(BrowserRow& row, bool& accept) {
  accept = true;
  if (!FilterOn) return BrowseOk;
  accept = false;
  BrowserStatus status = ReadRowRecord(row);
  if (status > BrowseOk) return status;
  double balance = 0;
  std::string text = FieldText(OrderBuffer.Balance);
  if (!ReadBalance(text.c_str(), balance) || balance >= BalanceLimit) return BrowseOk;
  accept = true;
  // The record is in OrderBuffer already: build the text now, so it is not read again.
  return BuildRow(row);
}

BrowserStatus OrderWindow::BeforeRefresh() { return BrowseOk; }
BrowserStatus OrderWindow::AfterRefresh() { return BrowseOk; }

void OrderWindow::FollowCurrentCustomer() {
  // Six bytes go into a zeroed array of seven, so the text is terminated even when CurrentCustomer
  // uses all six.
  char number[7] = {};
  std::memcpy(number, CurrentCustomer, 6);
  std::string text = AnsiUpper(std::string(number));
  if (text.size() > CustomerKeyLength) text.resize(CustomerKeyLength);
  KeyString key(text);
  if (Data != nullptr) {
    // Equal bounds that are not empty switch OrderData to exact matching. They are set before
    // GoToKey so that the search runs within the new customer's range.
    Data->LowKey = key;
    Data->HighKey = key;
  }
  GoToKey(key, 1);
}

void OrderWindow::NewOrder(BrowserWindow& customers) {
  bool unchanged = false;
  if (customers.ReadCurrentRecord(unchanged) != BrowseOk) return;
  // Zeroing also clears FreeLink, which must be 0 in a record in use. The customer number is
  // filled in here because the order dialog shows that field disabled.
  std::memset(&OrderBuffer, 0, sizeof OrderBuffer);
  SetField(OrderBuffer.CustomerNo, FieldText(CustomerBuffer.CustomerNo));
  if (!RunOrderDialog(this, "New")) return;
  RecordRef ref = 0;
  KeyString key;
  if (AddOrder(ref, key))
    GoToKey(key, ref);
  else
    ShowDbError("Error adding record");
}

void OrderWindow::EditOrder(bool readFirst) {
  if (readFirst && !ReadCurrent()) return;
  if (!ReadCurrent()) return;
  EditShownRecord(OrderBuffer, RunOrderDialog, UpdateOrder, OrderKey);
}

void OrderWindow::DeleteOrder() {
  if (!ReadCurrent()) return;
  // The qualifier is needed: inside the class, the plain name would find this method instead of
  // the function that deletes the record.
  DeleteShownRecord(OrderBuffer, RunOrderDialog, demo::DeleteOrder);
}

void OrderWindow::ToggleFilter() {
  FilterOn = !FilterOn;
  Refresh();
}

}  // namespace tamblin::demo
