// The customer list: one row per customer in the order of the customer index, and the
// customer commands of the main menu. Drawing its current row tells the main window which
// customer is current, so that the order list can follow.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "demo/demo_list_window.h"
#include "demo/records.h"

namespace tamblin::demo {

// The current customer as the customer window last drew it: CustomerBuffer from offset 4
// (CustomerNo first).
inline constexpr int CurrentCustomerBytes = 112;
extern std::uint8_t CurrentCustomer[CurrentCustomerBytes];

class CustomerWindow : public DemoListWindow {
 public:
  // Null when the data object cannot be built; the window is then not made either.
  static CustomerWindow* Create(std::string_view title, Fileblock fb, ::tamblin::KeyNumber k,
                                const KeyString& lowKey, const KeyString& highKey);

  static std::string HeaderLine();
  BrowserStatus BuildRowText(BrowserRow& row) override;
  void PaintRow(int row, gui::DeviceContext* dc, bool selected) override;

  // The menu commands.
  void NewCustomer();
  // `readFirst`: the menu reads the current customer once before the edit reads it again.
  void EditCustomer(bool readFirst);
  void DeleteCustomer();
  void SearchCustomer();

 private:
  explicit CustomerWindow(std::string_view title);

  // The records whose rows were built from a read since the current row was last drawn, by
  // reference: drawing it takes the current customer from here when its row was just built,
  // instead of reading the record a second time. Forgotten before every change the window
  // makes, so that a change that fails half-way is read again.
  std::unordered_map<RecordRef, CustomerRecord> recordsBuilt_;
};

}  // namespace tamblin::demo
