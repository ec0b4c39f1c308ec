/*
 * Fills the customer list's rows from CustomerBuffer and runs the customer commands through that
 * same buffer. Drawing the selected row copies its record to CurrentCustomer and posts
 * CmCustomerChanged, so the order list follows later, from the command queue. New, edit, delete
 * and search go from buffer to dialog to engine call, and end in a move to a key, a refresh or an
 * error message.
 */
#include "demo/customer_window.h"

#include <cstring>

#include "demo/customer_order_files.h"
#include "demo/dialogs.h"
#include "demo/resources.h"
#include "demo/user_interface.h"
#include "engine/call_guard.h"
#include "index/keys.h"
#include "platform/gui/mdi_frame.h"
#include "platform/gui/message_box.h"

namespace tamblin::demo {

std::uint8_t CurrentCustomer[CurrentCustomerBytes] = {};
// The copy leaves out only the leading free link, so a change to the record layout must change the
// 112 as well.
static_assert(CurrentCustomerBytes == sizeof(CustomerRecord) - sizeof(CustomerRecord::FreeLink));

CustomerWindow::CustomerWindow(std::string_view title)
    : DemoListWindow(title, "CustomerWin", CmEditCustomerPosted) {}

CustomerWindow* CustomerWindow::Create(std::string_view title, Fileblock fb, ::tamblin::KeyNumber k,
                                       const KeyString& lowKey, const KeyString& highKey) {
  auto* window = new CustomerWindow(title);
  BrowserData* data = BrowserData::Create(true, fb, 1, 50, k, lowKey, highKey, &CustomerBuffer,
                                          false);
  if (!window->Connect(data, HeaderLine(), "")) {
    delete window;
    return nullptr;
  }
  return window;
}

std::string CustomerWindow::HeaderLine() {
  // The columns take 5 + 1 + 30 + 1 + 25 + 1 + 32 = 95 characters and must match the widths in
  // BuildRowText, or the headings no longer stand over their data.
  std::string header = PadRight("Cust#", 5) + " " + PadRight("Name: Last, First", 30) + " " +
                       PadRight("Address", 25) + " " + PadRight("City, State Zip", 32);
  return PadRight(header, 128);
}

BrowserStatus CustomerWindow::BuildRowText(BrowserRow& row) {
  std::string text;
  // A record that could not be read shows its key after asterisks and is not remembered, so
  // PaintRow tries to read it again if it is the current row.
  if (row.ReadStatus != 0) {
    text = "****  " + row.Key.Str();
  } else {
    const CustomerRecord& c = CustomerBuffer;
    recordsBuilt_[row.Ref] = c;
    text = PadRight(FieldText(c.CustomerNo), 5) + " " +
           PadRight(FieldText(c.LastName) + ", " + FieldText(c.FirstName), 30) + " " +
           PadRight(FieldText(c.Address), 25) + " " +
           PadRight(FieldText(c.City) + ", " + FieldText(c.State) + " " + FieldText(c.Zip), 32);
  }
  row.Line(1).Assign(PadRight(text, 128));
  return BrowseOk;
}

void CustomerWindow::PaintRow(int row, gui::DeviceContext* dc, bool selected) {
  if (selected) {
    // The current row's record, from its row just built or read now.
    auto built = recordsBuilt_.find(CurrentRef());
    bool read = built != recordsBuilt_.end();
    // The copy has to come before the clear below, which invalidates the iterator.
    if (read) CustomerBuffer = built->second;
    else read = ReadCurrent();
    recordsBuilt_.clear();
    if (read) {
      std::memcpy(CurrentCustomer, FieldBytes(CustomerBuffer).data(), CurrentCustomerBytes);
      if (Frame() != nullptr) Frame()->PostCommand(CmCustomerChanged);
    }
  }
  BrowserWindow::PaintRow(row, dc, selected);
}

void CustomerWindow::NewCustomer() {
  // Clears what the last row build or read left behind, so that the dialog starts with blank
  // fields.
  std::memset(&CustomerBuffer, 0, sizeof CustomerBuffer);
  if (!RunCustomerDialog(this, "New")) return;
  recordsBuilt_.clear();
  RecordRef ref = 0;
  KeyString key;
  if (AddCustomer(ref, key))
    GoToKey(key, ref);
  else
    ShowDbError("Error adding record");
}

void CustomerWindow::EditCustomer(bool readFirst) {
  if (readFirst && !ReadCurrent()) return;
  if (!ReadCurrent()) return;
  recordsBuilt_.clear();
  // The record just read becomes the old image that UpdateCustomer compares with the stored one,
  // so a change made elsewhere while the dialog is open refuses the update.
  EditShownRecord(CustomerBuffer, RunCustomerDialog, UpdateCustomer, CustomerKey);
}

void CustomerWindow::DeleteCustomer() {
  if (!ReadCurrent()) return;
  // A customer with orders stays: the search finds the customer's own key among the orders.
  KeyString key = CustomerKey(&CustomerBuffer, 1);
  KeyString found = key;
  RecordRef ref = 0;
  SearchKey(OrderFileblock, 1, ref, found);
  // `found` starts out equal to `key`, so equality alone does not prove a hit: NothingFromKey
  // means the orders hold no key from this one on.
  if (found == key && EngineError != NothingFromKey) {
    CurrentUserInterface().MessageBox("This customer has order entries.  Delete orders first.",
                                      "Delete Error", MbOk | MbIconStop);
    return;
  }
  recordsBuilt_.clear();
  // The qualifier is needed because the member of the same name hides the namespace function.
  DeleteShownRecord(CustomerBuffer, RunCustomerDialog, demo::DeleteCustomer);
}

void CustomerWindow::SearchCustomer() {
  std::memset(&CustomerBuffer, 0, sizeof CustomerBuffer);
  if (!RunCustomerDialog(this, "Search")) return;
  // Only the customer number counts, in upper case: typing "ab1" searches from "AB1", and other
  // fields filled in are ignored.
  KeyString key = CustomerKey(&CustomerBuffer, 1);
  RecordRef ref = 0;
  if (demo::SearchCustomer(key, ref))
    GoToKey(key, ref);
  else
    ShowDbError("Search error");
}

}  // namespace tamblin::demo
