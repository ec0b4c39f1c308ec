#include "demo/demo_list_window.h"

#include "demo/program_end.h"
#include "demo/resources.h"
#include "demo/user_interface.h"
#include "engine/locks.h"
#include "platform/gui/input_codes.h"
#include "platform/gui/mdi_frame.h"
#include "platform/gui/system_metrics.h"

namespace tamblin::demo {

DemoListWindow::DemoListWindow(std::string_view title, std::string_view className,
                               int editCommand)
    : BrowserWindow(title), editCommand_(editCommand) {
  SetClassName(className);
  if (CurrentNetMode() != 0) StartTimer(RefreshTimer, RefreshPeriodMs);
}

DemoListWindow::~DemoListWindow() {
  if (CurrentNetMode() != 0) StopTimer(RefreshTimer);
}

bool DemoListWindow::ReadCurrent() {
  bool unchanged = false;
  return ReadCurrentRecord(unchanged) == BrowseOk;
}

void DemoListWindow::SetupWindow() {
  BrowserWindow::SetupWindow();
  // Without its Close item the window lives as long as the main window.
  RemoveCloseFromSystemMenu();
  SetMinimumSize();
}

void DemoListWindow::OnSysCommand(unsigned command) {
  if (command == gui::ScClose) return;
  BrowserWindow::OnSysCommand(command);
}

int DemoListWindow::FontLineHeight() {
  gui::DeviceContext dc(*this);
  if (!Font.IsNull()) dc.SelectFont(Font);
  gui::TextMetrics metrics;
  if (!dc.GetTextMetrics(metrics)) return 0;
  return metrics.height + metrics.externalLeading;
}

// At least 20 characters wide and three lines high, with a caption, a horizontal scroll
// bar and a frame around them.
void DemoListWindow::SetMinimumSize() {
  gui::DeviceContext dc(*this);
  if (!Font.IsNull()) dc.SelectFont(Font);
  gui::TextMetrics metrics;
  if (!dc.GetTextMetrics(metrics)) return;
  int width = 20 * metrics.maxCharWidth;
  int height = 3 * (metrics.height + metrics.externalLeading) +
               gui::GetSystemMetric(gui::SmCyCaption) + gui::GetSystemMetric(gui::SmCyHScroll) +
               gui::GetSystemMetric(gui::SmCyDlgFrame);
  SetMinimumTrackSize(width, height);
}

void DemoListWindow::RepaintBottomLine() {
  int line = FontLineHeight();
  if (line == 0) return;
  gui::Rect strip = GetClientRect();
  strip.top = strip.bottom - line;
  InvalidateRect(strip, true);
  UpdateWindow();
}

void DemoListWindow::OnMove(int x, int y) {
  BrowserWindow::OnMove(x, y);
  RepaintBottomLine();
}

void DemoListWindow::PostToMain(int command) {
  if (Frame() != nullptr) Frame()->PostCommand(command);
}

// The edit is for the row that was double-clicked: when the first click only activated the
// window, that row is made current here, before the edit is posted.
void DemoListWindow::OnLeftButtonDoubleClick(int x, int y, unsigned keys) {
  BrowserWindow::OnLeftButtonDoubleClick(x, y, keys);
  SelectRowAt(x, y);
  PostToMain(editCommand_);
}

void DemoListWindow::OnKeyDown(int virtualKey) {
  if (virtualKey == gui::VkTab) PostToMain(CmSwitchWindow);
  BrowserWindow::OnKeyDown(virtualKey);
}

void DemoListWindow::ReportError(BrowserStatus code) {
  if (code == BrowseNothing) return;
  // Declining keeps the timer's refreshes off; they are off while the question is open too,
  // or a tick meanwhile would fail again and ask again on top of it.
  SuspendRefresh(true);
  if (AskUser("Abort program")) EndProgram(1);
}

}  // namespace tamblin::demo
