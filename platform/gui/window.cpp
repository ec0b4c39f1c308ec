/*
 * Keeps the client area of a window in an off-screen image and turns Qt events into handler calls
 * modelled on window messages. Invalidated areas gather in updateRegion_ until a posted event or
 * UpdateWindow runs the paint step, which calls Paint; paintEvent then only copies the image to
 * the screen and fills the corner between the bars. LayoutClient fits bars and image to the widget
 * and reports size changes, but only once Create or AttachToFrame has set alive_. In an MDI frame,
 * eventFilter watches the outer window, and three close flags shared with DefaultSysCommand let
 * the window refuse to close.
 */
#include "platform/gui/window.h"

#include <QList>
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionTitleBar>

#include "platform/gui/device_context.h"
#include "platform/gui/virtual_keys.h"
#include "platform/gui/window_scroll_bar.h"
#include "platform/gui/windows1252.h"

namespace tamblin::gui {
namespace {

// The paint step is a low-priority posted event, so it runs after the messages (commands)
// posted before and while it was pending, as paint messages did.
QEvent::Type PaintStepEvent() {
  // Registered once, on the first call, so that the type RequestPaintStep posts is the one event()
  // compares with.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The right and bottom edges of a Rect lie just outside it, while QRect::right() is the last
// column inside. A QRect at x 10 with width 20 has right() 29, but its Rect needs 30, hence left
// plus width.
Rect FromQRect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

unsigned MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  unsigned keys = 0;
  if (buttons & Qt::LeftButton) keys |= MkLButton;
  if (buttons & Qt::RightButton) keys |= MkRButton;
  if (buttons & Qt::MiddleButton) keys |= MkMButton;
  if (modifiers & Qt::ShiftModifier) keys |= MkShift;
  if (modifiers & Qt::ControlModifier) keys |= MkControl;
  return keys;
}

bool IsCtrlF4(const QKeyEvent* e) {
  return e->key() == Qt::Key_F4 && (e->modifiers() & Qt::ControlModifier);
}

// The styles draw an MDI child's close button whenever it has a system menu; this one leaves
// it out of a child whose flags have no close button, and so does not find it under the mouse.
class TitleBarStyle final : public QProxyStyle {
 public:
  static TitleBarStyle* Instance() {
    static QPointer<TitleBarStyle> style;
    // The application owns the style and deletes it at its end. The QPointer then becomes null, so
    // a later call makes a new one instead of returning a dangling pointer.
    if (!style) {
      style = new TitleBarStyle;
      style->setParent(qApp);
    }
    return style;
  }
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    if (control == CC_TitleBar && !HasCloseButton(option)) {
      // The cast holds because HasCloseButton returns false only for an option that really is a
      // title bar. The option is const, so the button is cleared in a copy.
      QStyleOptionTitleBar titleBar = *static_cast<const QStyleOptionTitleBar*>(option);
      titleBar.subControls &= ~SC_TitleBarCloseButton;
      QProxyStyle::drawComplexControl(control, &titleBar, painter, widget);
      return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }
  SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                   const QWidget* widget) const override {
    SubControl hit = QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    // The place where the button would be counts as the label, so it acts like the rest of the
    // title bar.
    if (control == CC_TitleBar && hit == SC_TitleBarCloseButton && !HasCloseButton(option)) return SC_TitleBarLabel;
    return hit;
  }

 private:
  static bool HasCloseButton(const QStyleOptionComplex* option) {
    const auto* titleBar = qstyleoption_cast<const QStyleOptionTitleBar*>(option);
    // An option of another type counts as having the button, which leaves its drawing and hit
    // testing to the base style.
    return titleBar == nullptr || (titleBar->titleBarFlags & Qt::WindowCloseButtonHint);
  }
};

}  // namespace

Window::Window(std::string_view title, unsigned style) : style_(style), background_(GetSysColor(ColorWindow)) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // Qt no longer clears the background before painting, so paintEvent and the two bars must cover
  // the whole widget between them.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(Windows1252ToQString(title));
  bars_[SbHorz] = new WindowScrollBar(Qt::Horizontal, this, SbHorz);
  bars_[SbVert] = new WindowScrollBar(Qt::Vertical, this, SbVert);
  for (auto* bar : bars_) bar->installEventFilter(this);
  LayoutClient(false);
}

Window::~Window() {
  alive_ = false;
  // A window deleted by its owner takes its MDI frame window with it; one deleted by the
  // frame window (the usual way) finds it gone already.
  if (QPointer<QMdiSubWindow> sub = subWindow_; sub) {
    // The filter goes first, so that detaching the widget cannot call handlers on a window being
    // destroyed. The widget is detached before the frame window is deleted, so that the frame
    // window does not delete it a second time.
    sub->removeEventFilter(this);
    sub->setWidget(nullptr);
    sub->deleteLater();
  }
}

// --- Life and place ------------------------------------------------------------------------

void Window::Create() {
  // Set before show(), because the resize that showing brings must already be reported. OnSize can
  // therefore run before SetupWindow, and an override must cope with that.
  alive_ = true;
  show();
  SetupWindow();
}

void Window::AttachToFrame(MdiFrame* frame, QMdiSubWindow* subWindow) {
  frame_ = frame;
  subWindow_ = subWindow;
  // Hover events are what eventFilter uses to report mouse moves over the title bar and border;
  // without this attribute Qt does not send them.
  subWindow->setAttribute(Qt::WA_Hover);
  subWindow->setMouseTracking(true);
  subWindow->installEventFilter(this);
  alive_ = true;
}

void Window::SetTitle(std::string_view title) { setWindowTitle(Windows1252ToQString(title)); }

void Window::SetClassName(std::string_view name) {
  setObjectName(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
}

std::string Window::Title() const { return QStringToWindows1252(windowTitle()); }

void Window::SetStyle(unsigned style) {
  style_ = style;
  // Showing or hiding a bar changes the client size, so this can call OnSize before SetStyle
  // returns.
  LayoutClient(false);
}

bool Window::HasFocus() const { return hasFocus(); }

void Window::SetFocus() { setFocus(Qt::OtherFocusReason); }

bool Window::IsMinimized() const { return subWindow_ ? subWindow_->isMinimized() : isMinimized(); }

Rect Window::GetClientRect() const { return Rect{0, 0, image_.width(), image_.height()}; }

void Window::SetMinimumTrackSize(int width, int height) {
  if (subWindow_)
    subWindow_->setMinimumSize(width, height);
  else
    setMinimumSize(width, height);
}

void Window::RemoveCloseFromSystemMenu() {
  if (!subWindow_) return;
  // Changing the window flags hides a widget, so its visibility is noted here and restored below.
  const bool visible = subWindow_->isVisible();
  subWindow_->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
  subWindow_->setStyle(TitleBarStyle::Instance());
  if (visible) subWindow_->show();
  if (!subWindow_->systemMenu()) return;
  QMenu* menu = subWindow_->systemMenu();
  // The close item is the last one, after a separator.
  QList<QAction*> actions = menu->actions();
  // Goes back past trailing separators to the last real item and removes it together with the
  // separator before it, so that the menu does not end in a line. With Restore, separator, Close,
  // i is 2 and items 2 and 1 go.
  for (qsizetype i = actions.size() - 1; i >= 0; --i) {
    if (actions[i]->isSeparator()) continue;
    menu->removeAction(actions[i]);
    if (i > 0 && actions[i - 1]->isSeparator()) menu->removeAction(actions[i - 1]);
    break;
  }
}

void Window::DefaultSysCommand(unsigned command) {
  QWidget* outer = subWindow_ ? static_cast<QWidget*>(subWindow_) : this;
  // The low four bits do not count: ScClose + 2 is still handled as ScClose.
  switch (command & 0xFFF0) {
    case ScClose:
      // Asked from inside a close request: that request goes ahead.
      if (inCloseRequest_) {
        closeGranted_ = true;
        break;
      }
      // Tells eventFilter that the decision has been made. Without it the close event would go to
      // OnSysCommand and ask the window a second time.
      closeAllowed_ = true;
      outer->close();
      closeAllowed_ = false;
      break;
    case ScMinimize: outer->showMinimized(); break;
    case ScMaximize: outer->showMaximized(); break;
    case ScRestore: outer->showNormal(); break;
    default: break;
  }
}

QSize Window::sizeHint() const { return QSize(480, 320); }

// --- Scroll bars ---------------------------------------------------------------------------

void Window::SetScrollRange(int bar, int min, int max, bool redraw) {
  if (bar != SbHorz && bar != SbVert) return;
  if (max < min) max = min;
  // setRange can move the bar's value and emit signals; blocking them keeps a change made by the
  // program from looking like scrolling by the user.
  const QSignalBlocker block(bars_[bar]);
  bars_[bar]->setRange(min, max);
  // A position outside the new range moves to its nearest end: 80 becomes 50 when the range
  // shrinks to 0 to 50.
  barPos_[bar] = std::clamp(barPos_[bar], min, max);
  bars_[bar]->SetClientPosition(barPos_[bar]);
  if (redraw) bars_[bar]->update();
}

void Window::SetScrollPos(int bar, int pos, bool redraw) {
  if (bar != SbHorz && bar != SbVert) return;
  // The position is limited by the range in force now, so set the range first. Position 80 under a
  // range of 0 to 50 is stored as 50 and stays 50 if the range grows later.
  barPos_[bar] = std::clamp(pos, bars_[bar]->minimum(), bars_[bar]->maximum());
  bars_[bar]->SetClientPosition(barPos_[bar]);
  if (redraw) bars_[bar]->update();
}

int Window::GetScrollPos(int bar) const { return bar == SbHorz || bar == SbVert ? barPos_[bar] : 0; }

void Window::GetScrollRange(int bar, int& min, int& max) const {
  min = max = 0;
  if (bar != SbHorz && bar != SbVert) return;
  min = bars_[bar]->minimum();
  max = bars_[bar]->maximum();
}

QScrollBar* Window::ScrollBar(int bar) const { return bar == SbHorz || bar == SbVert ? bars_[bar] : nullptr; }

void Window::DeliverScroll(int bar, int request, int pos) {
  if (bar == SbVert)
    OnVScroll(request, pos);
  else
    OnHScroll(request, pos);
}

// --- Layout and backing store --------------------------------------------------------------

void Window::LayoutClient(bool forceNotify) {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const bool hasV = style_ & WsVScroll;
  const bool hasH = style_ & WsHScroll;
  // The bars take their space from the client area: a 480 by 320 widget with both bars and an
  // extent of 16 leaves 464 by 304. A widget narrower than a bar gives 0, not a negative size.
  const int cw = std::max(0, width() - (hasV ? extent : 0));
  const int ch = std::max(0, height() - (hasH ? extent : 0));
  bars_[SbVert]->setVisible(hasV);
  bars_[SbHorz]->setVisible(hasH);
  if (hasV) bars_[SbVert]->setGeometry(cw, 0, extent, ch);
  if (hasH) bars_[SbHorz]->setGeometry(0, ch, cw, extent);

  if (image_.width() != cw || image_.height() != ch) {
    // Keep the old pixels where they fit until the paint step; it paints what is new, or the
    // whole area when the class style redraws on this change.
    QImage old = image_;
    image_ = QImage(cw, ch, QImage::Format_RGB32);
    if (!image_.isNull()) {
      image_.fill(ToQColor(background_));
      if (!old.isNull()) {
        QPainter p(&image_);
        p.drawImage(0, 0, old);
      }
    }
    const bool redraw = ((classStyle_ & CsHRedraw) && old.width() != cw) ||
                        ((classStyle_ & CsVRedraw) && old.height() != ch);
    // Without a redraw style only the new part is invalid: growing from 100 by 80 to 120 by 80
    // adds the strip from x 100 to 119, and shrinking adds nothing.
    const QRegion invalid = redraw ? QRegion(0, 0, cw, ch)
                                   : QRegion(0, 0, cw, ch) - QRegion(0, 0, old.width(), old.height());
    updateRegion_ &= QRegion(0, 0, cw, ch);
    if (!invalid.isEmpty()) {
      updateRegion_ += invalid;
      erasePending_ = true;
      RequestPaintStep();
    }
    update();
  }
  const QSize size(cw, ch);
  if (alive_ && !IsMinimized() && (forceNotify || size != reportedSize_)) {
    // Stored before the call, so that a layout started from within OnSize, for example by
    // SetStyle, does not report the same size again.
    reportedSize_ = size;
    OnSize(cw, ch, false);
  }
}

void Window::resizeEvent(QResizeEvent*) { LayoutClient(false); }

void Window::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect client(0, 0, image_.width(), image_.height());
  for (const QRect& r : event->region()) {
    const QRect inside = r & client;
    if (!inside.isEmpty()) p.drawImage(inside.topLeft(), image_, inside);
  }
  // The square where the two bars meet belongs to neither bar nor to the image, so it is filled
  // here.
  if ((style_ & WsVScroll) && (style_ & WsHScroll)) {
    const QRect corner(client.width(), client.height(), width() - client.width(), height() - client.height());
    p.fillRect(corner, palette().window());
  }
}

void Window::ScheduleScreenCopy(const QRect& area) {
  if (!area.isEmpty()) update(area);
}

// --- Update region and paint steps ---------------------------------------------------------

void Window::InvalidateRect(const Rect* rect, bool erase) {
  const QRect client(0, 0, image_.width(), image_.height());
  const QRect area = rect ? ToQRect(*rect) & client : client;
  if (area.isEmpty()) return;
  updateRegion_ += area;
  // One flag serves the whole region: if one rectangle is invalidated with erase and another
  // without, the paint step erases both.
  if (erase) erasePending_ = true;
  RequestPaintStep();
}

void Window::ValidateRect(const Rect* rect) {
  if (rect)
    updateRegion_ -= ToQRect(*rect);
  else
    updateRegion_ = QRegion();
  // A paint step already posted still arrives, but finds the region empty and returns without
  // calling Paint.
  if (updateRegion_.isEmpty()) erasePending_ = false;
}

Rect Window::GetUpdateRect() const { return FromQRect(updateRegion_.boundingRect()); }

void Window::UpdateWindow() {
  if (HasUpdatePending()) RunPaintStep();
}

void Window::RequestPaintStep() {
  // One posted event is enough, since the step takes whatever the region holds when it runs. After
  // UpdateWindow has painted early, the event still pending also serves later invalidations.
  if (paintRequested_) return;
  paintRequested_ = true;
  QCoreApplication::postEvent(this, new QEvent(PaintStepEvent()), Qt::LowEventPriority);
}

void Window::RunPaintStep() {
  const QRegion region = updateRegion_ & QRect(0, 0, image_.width(), image_.height());
  const bool erase = erasePending_;
  // Region and flag are taken and cleared before Paint runs, so that what Paint itself invalidates
  // is kept for the next step instead of being wiped.
  updateRegion_ = QRegion();
  erasePending_ = false;
  if (region.isEmpty()) return;
  if (erase) {
    QPainter p(&image_);
    p.setClipRegion(region);
    p.fillRect(region.boundingRect(), ToQColor(background_));
    p.end();
    ScheduleScreenCopy(region.boundingRect());
  }
  DeviceContext dc(*this, region);
  Paint(dc);
}

void Window::ScrollWindow(int dx, int dy, const Rect* scroll, const Rect* clip) {
  const QRect client(0, 0, image_.width(), image_.height());
  const QRect source = scroll ? ToQRect(*scroll) & client : client;
  const QRect limit = (clip ? ToQRect(*clip) : source) & client;
  if (source.isEmpty() || limit.isEmpty()) return;
  // Scrolling a 100 by 100 client by dy -10 gives a target of rows 0 to 89, filled from rows 10 to
  // 99; rows 90 to 99 are left uncovered and become invalid below.
  const QRect target = source.translated(dx, dy) & limit;
  if (!target.isEmpty()) {
    // Source and target usually overlap in the same image, so the pixels are copied out before
    // they are drawn back.
    const QImage piece = image_.copy(target.translated(-dx, -dy));
    QPainter p(&image_);
    p.drawImage(target.topLeft(), piece);
  }
  // A pending update moves with the pixels; what no pixels reached is to be painted.
  const QRegion moving = updateRegion_ & source;
  updateRegion_ = (updateRegion_ - moving) + (moving.translated(dx, dy) & limit);
  const QRegion uncovered = QRegion(source & limit) - QRegion(target);
  if (!uncovered.isEmpty()) {
    updateRegion_ += uncovered;
    erasePending_ = true;
    RequestPaintStep();
  }
  ScheduleScreenCopy(limit);
}

// --- Timers --------------------------------------------------------------------------------

void Window::StartTimer(int id, int milliseconds) {
  // Starting an id that is already running replaces its timer, so an id never has two.
  StopTimer(id);
  // An interval of 0 would make Qt fire on every pass of the event loop, hence at least 1 ms.
  const int qtId = startTimer(std::max(1, milliseconds));
  if (qtId != 0) timers_[id] = qtId;
}

void Window::StopTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  killTimer(it->second);
  timers_.erase(it);
}

void Window::timerEvent(QTimerEvent* event) {
  for (const auto& [id, qtId] : timers_) {
    if (qtId == event->timerId()) {
      OnTimer(id);
      // Returning at once matters: OnTimer may start or stop timers, which changes the map this
      // loop walks.
      return;
    }
  }
  QWidget::timerEvent(event);
}

// --- Default handlers ----------------------------------------------------------------------

void Window::Paint(DeviceContext&) {}
void Window::OnSize(int, int, bool) {}
void Window::OnMove(int, int) {}
void Window::OnLeftButtonDown(int, int, unsigned) {}
void Window::OnLeftButtonUp(int, int, unsigned) {}
void Window::OnLeftButtonDoubleClick(int, int, unsigned) {}
void Window::OnMouseMove(int, int, unsigned) {}
void Window::OnNonClientMouseMove(int, int) {}
void Window::OnSetFocus() {}
void Window::OnKillFocus() {}
void Window::OnTimer(int) {}
void Window::OnVScroll(int, int) {}
void Window::OnHScroll(int, int) {}
void Window::OnKeyDown(int) {}
void Window::OnKeyUp(int) {}
void Window::OnChar(std::uint8_t, bool) {}
// An override that does not pass ScClose on to DefaultSysCommand keeps the window open.
void Window::OnSysCommand(unsigned command) { DefaultSysCommand(command); }

// --- Qt events into messages ---------------------------------------------------------------

bool Window::event(QEvent* event) {
  if (event->type() == PaintStepEvent()) {
    // Cleared before the step, so that an invalidation made during Paint posts a new event.
    // Cleared afterwards, that request would be lost.
    paintRequested_ = false;
    RunPaintStep();
    return true;
  }
  // Ctrl+F4 closes an MDI child through its system command, before any shortcut sees it.
  if (event->type() == QEvent::ShortcutOverride && IsCtrlF4(static_cast<QKeyEvent*>(event))) {
    // Accepting the override makes Qt deliver the key as an ordinary press, which keyPressEvent
    // turns into ScClose.
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
  if (subWindow_ && watched == subWindow_) {
    switch (event->type()) {
      case QEvent::Close:
        if (closeAllowed_) break;
        // The close button and the close shortcuts ask; the window decides.
        inCloseRequest_ = true;
        // The answer must come before OnSysCommand returns. If the call reaches DefaultSysCommand,
        // that sets closeGranted_ and the event goes on to the frame window; otherwise the event
        // is ignored and stops here.
        closeGranted_ = false;
        OnSysCommand(ScClose);
        inCloseRequest_ = false;
        if (closeGranted_) break;
        event->ignore();
        return true;
      case QEvent::Move: {
        // The client's origin in the coordinates of the frame window's parent: a frame window at
        // (50, 40) with its client at (4, 24) inside gives (54, 64).
        const QPoint origin = mapTo(subWindow_, QPoint(0, 0)) + subWindow_->pos();
        OnMove(origin.x(), origin.y());
        break;
      }
      case QEvent::WindowStateChange:
        if (subWindow_->isMinimized()) {
          // Forgets the last size, so that the next layout after minimizing reports even an
          // unchanged one.
          reportedSize_ = QSize(0, 0);
          OnSize(0, 0, true);
        } else {
          LayoutClient(true);
        }
        break;
      case QEvent::HoverMove:
      case QEvent::HoverEnter: {
        const QPoint p = mapFrom(subWindow_, static_cast<QHoverEvent*>(event)->position().toPoint());
        // Points are in client coordinates, so they can be negative over the title bar. Those
        // inside the widget are left out here, being reported by mouseMoveEvent or the bars' own
        // hover events.
        if (!rect().contains(p)) OnNonClientMouseMove(p.x(), p.y());
        break;
      }
      default: break;
    }
    return false;
  }
  if (watched == bars_[SbHorz] || watched == bars_[SbVert]) {
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter) {
      auto* bar = static_cast<QWidget*>(watched);
      const QPoint p = bar->mapTo(this, static_cast<QHoverEvent*>(event)->position().toPoint());
      OnNonClientMouseMove(p.x(), p.y());
    }
    return false;
  }
  return QWidget::eventFilter(watched, event);
}

// Tab is a key like any other here, not a move to the next widget.
bool Window::focusNextPrevChild(bool) { return false; }

void Window::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton)
    OnLeftButtonDown(p.x(), p.y(), MouseKeyState(event->buttons(), event->modifiers()));
  event->accept();
}

void Window::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton)
    OnLeftButtonUp(p.x(), p.y(), MouseKeyState(event->buttons(), event->modifiers()));
  event->accept();
}

// The second press of a double click arrives here instead of in mousePressEvent, so the window
// gets OnLeftButtonDoubleClick for it and no second OnLeftButtonDown.
void Window::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton)
    OnLeftButtonDoubleClick(p.x(), p.y(), MouseKeyState(event->buttons(), event->modifiers()));
  event->accept();
}

void Window::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  OnMouseMove(p.x(), p.y(), MouseKeyState(event->buttons(), event->modifiers()));
  event->accept();
}

void Window::wheelEvent(QWheelEvent* event) {
  // The wheel scrolls like the vertical bar's arrows.
  const int notches = event->angleDelta().y() / 120;
  if ((style_ & WsVScroll) && notches != 0) {
    const int request = notches > 0 ? SbLineUp : SbLineDown;
    // Three lines a notch: an angle of 240 is 2 notches and sends SbLineUp 6 times, followed by a
    // single SbEndScroll.
    for (int i = 0; i < 3 * std::abs(notches); ++i) OnVScroll(request, 0);
    OnVScroll(SbEndScroll, 0);
  }
  event->accept();
}

void Window::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (IsCtrlF4(event)) {
    OnSysCommand(ScClose);
    return;
  }
  const int key = VirtualKeyFromQtKey(event->key());
  // The key message comes before its characters. A key without a virtual key skips OnKeyDown, but
  // its text still reaches OnChar.
  if (key != 0) OnKeyDown(key);
  // Characters typed with Alt are menu mnemonics, not text.
  if (event->modifiers() & Qt::AltModifier) return;
  for (char32_t ch : event->text().toUcs4()) {
    if (ch == 0x7F) continue;  // Delete is a key, not a character
    std::uint8_t code = 0;
    const bool encodable = UnicodeToWindows1252(ch, code);
    // A character outside the code page is still reported, as code 0 with false, so that the
    // window can tell it from a real character.
    OnChar(encodable ? code : 0, encodable);
  }
}

void Window::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  // Qt sends a release with each automatic repeat; skipping those gives one OnKeyUp, when the key
  // is really let go.
  if (event->isAutoRepeat()) return;
  const int key = VirtualKeyFromQtKey(event->key());
  if (key != 0) OnKeyUp(key);
}

void Window::focusInEvent(QFocusEvent* event) {
  // Must skip the same reasons as focusOutEvent: filtering only one side would leave OnSetFocus
  // and OnKillFocus unpaired when a menu opens and closes.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::MenuBarFocusReason) OnSetFocus();
  QWidget::focusInEvent(event);
}

void Window::focusOutEvent(QFocusEvent* event) {
  // A popup menu or the menu bar takes the keyboard for a while without taking the focus.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::MenuBarFocusReason) OnKillFocus();
  QWidget::focusOutEvent(event);
}

}  // namespace tamblin::gui
