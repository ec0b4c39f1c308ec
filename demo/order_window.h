// The order list: the orders of the current customer, optionally without those whose
// balance is 1000 or more, and the order commands of the main menu.
#pragma once

#include "demo/demo_list_window.h"
#include "demo/money_text.h"

namespace tamblin::demo {

// The order window's data object. Its key range is one customer's key, and it admits only
// orders whose key is that key exactly: with customers 12 and 123, the orders of 123 are not
// the orders of 12. An empty range admits every order.
class OrderData : public BrowserData {
 public:
  bool KeyInRange(const KeyString& key) override;
  KeyString TopOfRange() override;

 private:
  bool ExactRange() const { return !LowKey.Empty() && LowKey == HighKey; }
};

class OrderWindow : public DemoListWindow {
 public:
  static OrderWindow* Create(std::string_view title, Fileblock fb, ::tamblin::KeyNumber k,
                             const KeyString& lowKey, const KeyString& highKey);

  static std::string HeaderLine();
  BrowserStatus BuildRowText(BrowserRow& row) override;
  BrowserStatus FilterRecord(BrowserRow& row, bool& accept) override;
  BrowserStatus BeforeRefresh() override;
  BrowserStatus AfterRefresh() override;

  // Shows the orders of the customer in CurrentCustomer, from the first one.
  void FollowCurrentCustomer();
  void NewOrder(BrowserWindow& customers);
  void EditOrder(bool readFirst);
  void DeleteOrder();
  // Switches the balance filter; the caller keeps the menu's check mark.
  void ToggleFilter();

  bool FilterOn = false;

 private:
  explicit OrderWindow(std::string_view title);
};

}  // namespace tamblin::demo
