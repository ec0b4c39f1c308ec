// What the demo's two list windows share: they cannot be closed, keep a minimum size, repaint
// their bottom line when moved, post a command on a double click and on Tab, ask whether to
// abort the program when the browser reports a failure, and refresh on a timer in a network
// mode.
#pragma once

#include <string_view>

#include "browser/browser_window.h"
#include "demo/user_interface.h"

namespace tamblin::demo {

class DemoListWindow : public BrowserWindow {
 public:
  // `className` stands for the window class ("CustomerWin", "OrderWin"); `editCommand` is
  // posted to the main window on a double click.
  DemoListWindow(std::string_view title, std::string_view className, int editCommand);
  ~DemoListWindow() override;

  void SetupWindow() override;
  void ReportError(BrowserStatus code) override;
  // The line height of the window's font (character height plus external leading), 0 when
  // the metrics cannot be read.
  int FontLineHeight();
  // Invalidates the strip one line high at the bottom of the client area, with erasing, and
  // repaints it at once.
  void RepaintBottomLine();

 protected:
  // Reads the current record into the window's record buffer; false when it cannot.
  bool ReadCurrent();
  // The Edit and Delete commands after the current record was read into `buffer`: `dialog`
  // shows it (RunCustomerDialog, RunOrderDialog); Edit writes the edited record over its old
  // image with `update` and goes to its key (`key` computes it), Delete deletes the record as
  // shown, whatever was typed in the dialog, with `remove`.
  template <typename Record, typename Dialog, typename Update, typename Key>
  void EditShownRecord(Record& buffer, Dialog dialog, Update update, Key key) {
    Record oldImage = buffer;
    if (!dialog(this, "Edit")) return;
    RecordRef ref = CurrentRef();
    if (update(oldImage, ref))
      GoToKey(key(&buffer, 1), ref);
    else
      ShowDbError("Error updating record");
  }
  template <typename Record, typename Dialog, typename Remove>
  void DeleteShownRecord(Record& buffer, Dialog dialog, Remove remove) {
    Record shown = buffer;
    if (!dialog(this, "Delete")) return;
    buffer = shown;
    if (remove(CurrentRef()))
      Refresh();
    else
      ShowDbError("Error deleting record");
  }

  void OnSysCommand(unsigned command) override;
  void OnMove(int x, int y) override;
  void OnLeftButtonDoubleClick(int x, int y, unsigned keys) override;
  void OnKeyDown(int virtualKey) override;

 private:
  void SetMinimumSize();
  void PostToMain(int command);
  int editCommand_;
};

inline constexpr int RefreshTimer = 1;
inline constexpr int RefreshPeriodMs = 10000;

}  // namespace tamblin::demo
