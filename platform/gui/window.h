// A child window on a QWidget: a client area painted from a backing image, the window's own
// scroll bars, an update region with paint steps, timers, and input messages as virtual
// handlers.
//
// Painting: every drawing (a DeviceContext) goes into the backing image, which paintEvent
// only copies to the screen. So a row painted outside a paint step shows at once.
// Invalidate adds to the update region and asks for a paint step, which runs when the
// messages posted before it have run (as paint messages came last); the paint step takes the
// region, erases it when asked, and calls Paint with a context clipped to it. A size change
// adds the new part of the client area, or all of it with erasing when the class style asks
// for a redraw in the direction that changed.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <map>
#include <string>
#include <string_view>

#include "platform/gui/input_codes.h"
#include "platform/gui/rect.h"
#include "platform/gui/system_colors.h"

class QMdiSubWindow;
class QScrollBar;

namespace tamblin::gui {

class DeviceContext;
class MdiFrame;
class WindowScrollBar;

class Window : public QWidget {
  Q_OBJECT

 public:
  // The title is Windows-1252. The style holds WsVScroll / WsHScroll; it may be changed
  // until (and after) the window is created.
  explicit Window(std::string_view title = {}, unsigned style = 0);
  ~Window() override;

  // --- Life and place ------------------------------------------------------------------
  // Shows the window as a top-level window of its own and runs SetupWindow (children of an
  // MDI frame are created by MdiFrame::CreateChild instead).
  void Create();
  // Called once the window exists on screen; the framework's set-up step.
  virtual void SetupWindow() {}
  bool IsLiveWindow() const { return alive_; }
  MdiFrame* Frame() const { return frame_; }
  QMdiSubWindow* SubWindow() const { return subWindow_; }
  void SetTitle(std::string_view title);
  // The name of the window's class ("CustomerWin"), by which tests and styles find it.
  void SetClassName(std::string_view name);
  std::string Title() const;
  unsigned Style() const { return style_; }
  void SetStyle(unsigned style);
  // CsHRedraw / CsVRedraw; none by default (a size change then paints only the new part).
  unsigned ClassStyle() const { return classStyle_; }
  void SetClassStyle(unsigned style) { classStyle_ = style; }
  bool HasFocus() const;
  void SetFocus();
  bool IsMinimized() const;
  // Client area: the window without its scroll bars, origin at its top left.
  Rect GetClientRect() const;
  // Smallest outer size (frame included) the user may give the window.
  void SetMinimumTrackSize(int width, int height);
  // Takes the Close item out of the window's system menu, and the close button off its
  // title bar: what cannot close is not offered.
  void RemoveCloseFromSystemMenu();
  // Runs the default action of a system command (close: the window closes and is deleted).
  void DefaultSysCommand(unsigned command);

  // --- Scroll bars -----------------------------------------------------------------------
  void SetScrollRange(int bar, int min, int max, bool redraw = true);
  void SetScrollPos(int bar, int pos, bool redraw = true);
  int GetScrollPos(int bar) const;
  void GetScrollRange(int bar, int& min, int& max) const;
  QScrollBar* ScrollBar(int bar) const;

  // --- Painting --------------------------------------------------------------------------
  // Adds the rectangle (null: the whole client area) to the update region.
  void InvalidateRect(const Rect* rect, bool erase);
  void InvalidateRect(const Rect& rect, bool erase) { InvalidateRect(&rect, erase); }
  // Removes the rectangle (null: all) from the update region.
  void ValidateRect(const Rect* rect = nullptr);
  bool HasUpdatePending() const { return !updateRegion_.isEmpty(); }
  Rect GetUpdateRect() const;
  // Runs a pending paint step now.
  void UpdateWindow();
  // Moves the pixels of `scroll` (null: the client area) by dx, dy, keeping the result inside
  // `clip` (null: the scrolled rectangle); the area left uncovered joins the update region.
  void ScrollWindow(int dx, int dy, const Rect* scroll = nullptr, const Rect* clip = nullptr);
  void SetBackgroundColor(Color color) { background_ = color; }
  QImage& BackingStore() { return image_; }
  const QImage& BackingStore() const { return image_; }
  // Copies the given part of the backing store to the screen soon.
  void ScheduleScreenCopy(const QRect& area);

  // --- Timers ----------------------------------------------------------------------------
  // Any identifier; starting one that runs restarts it with the new period.
  void StartTimer(int id, int milliseconds);
  void StopTimer(int id);

 protected:
  // The paint step; dc is clipped to the area being painted.
  virtual void Paint(DeviceContext& dc);
  // The handlers of the input and window messages; the defaults do nothing.
  virtual void OnSize(int width, int height, bool minimized);
  virtual void OnMove(int x, int y);
  virtual void OnLeftButtonDown(int x, int y, unsigned keys);
  virtual void OnLeftButtonUp(int x, int y, unsigned keys);
  virtual void OnLeftButtonDoubleClick(int x, int y, unsigned keys);
  virtual void OnMouseMove(int x, int y, unsigned keys);
  // The mouse moved over the window's frame or scroll bars (window coordinates).
  virtual void OnNonClientMouseMove(int x, int y);
  virtual void OnSetFocus();
  virtual void OnKillFocus();
  virtual void OnTimer(int id);
  virtual void OnVScroll(int request, int pos);
  virtual void OnHScroll(int request, int pos);
  virtual void OnKeyDown(int virtualKey);
  virtual void OnKeyUp(int virtualKey);
  // A typed character as its Windows-1252 byte; `encodable` is false (and code 0) for a
  // character the code page does not hold.
  virtual void OnChar(std::uint8_t code, bool encodable);
  // Default: DefaultSysCommand.
  virtual void OnSysCommand(unsigned command);

  // Qt's side.
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  QSize sizeHint() const override;

 private:
  friend class MdiFrame;
  friend class WindowScrollBar;

  void AttachToFrame(MdiFrame* frame, QMdiSubWindow* subWindow);
  void LayoutClient(bool forceNotify);
  void RequestPaintStep();
  void RunPaintStep();
  void DeliverScroll(int bar, int request, int pos);

  unsigned style_ = 0;
  unsigned classStyle_ = 0;
  bool alive_ = false;
  bool closeAllowed_ = false;
  bool inCloseRequest_ = false;
  bool closeGranted_ = false;
  MdiFrame* frame_ = nullptr;
  QMdiSubWindow* subWindow_ = nullptr;
  WindowScrollBar* bars_[2] = {nullptr, nullptr};
  int barPos_[2] = {0, 0};
  QImage image_;
  QSize reportedSize_{-1, -1};
  QRegion updateRegion_;
  bool erasePending_ = false;
  bool paintRequested_ = false;
  Color background_;
  std::map<int, int> timers_;  // our identifier -> Qt's
};

}  // namespace tamblin::gui
