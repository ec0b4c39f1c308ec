// What the demo's two list windows share: they cannot be closed, keep a minimum size, repaint
// their bottom line when moved, post a command on a double click and on Tab, ask whether to
// abort the program when the browser reports a failure, and refresh on a timer in a network
// mode.
#pragma once

#include <string_view>

#include "browser/browser_window.h"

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
