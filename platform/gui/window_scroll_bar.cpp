/*
 * Turns Qt's slider actions and mouse and wheel events into scroll requests to the owning window,
 * whose barPos_ entry decides where the thumb rests. Line and page actions go through OnAction,
 * which restores the slider before reporting. During a press, slider moves are reported as
 * tracking; the release handler sends the closing requests and then shows the window's position
 * again.
 */
#include "platform/gui/window_scroll_bar.h"

#include <QMouseEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include "platform/gui/input_codes.h"
#include "platform/gui/window.h"

namespace tamblin::gui {

WindowScrollBar::WindowScrollBar(Qt::Orientation orientation, Window* owner, int bar)
    : QScrollBar(orientation, owner), owner_(owner), bar_(bar) {
  setFocusPolicy(Qt::NoFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  setAttribute(Qt::WA_Hover);
  setSingleStep(1);
  setPageStep(1);
  setRange(0, 0);
  connect(this, &QAbstractSlider::actionTriggered, this, &WindowScrollBar::OnAction);
}

void WindowScrollBar::SetClientPosition(int pos) {
  // setSliderPosition can itself raise actionTriggered, which would come back through OnAction as
  // a request.
  const QSignalBlocker block(this);
  setValue(pos);
  setSliderPosition(pos);
}

void WindowScrollBar::OnAction(int action) {
  int request = -1;
  switch (action) {
    case SliderSingleStepSub: request = SbLineUp; break;
    case SliderSingleStepAdd: request = SbLineDown; break;
    case SliderPageStepSub: request = SbPageUp; break;
    case SliderPageStepAdd: request = SbPageDown; break;
    case SliderToMinimum: request = SbTop; break;
    case SliderToMaximum: request = SbBottom; break;
    case SliderMove:
      if (isSliderDown() || pressed_) {
        // The thumb follows the mouse while it is dragged.
        dragged_ = true;
        owner_->DeliverScroll(bar_, SbThumbTrack, sliderPosition());
        return;
      }
      break;
    default: break;
  }
  // Qt has already moved the slider for the action; the window decides where it goes.
  setSliderPosition(owner_->barPos_[bar_]);
  // Reported last, so that a position set by the window's handler is not overwritten; -1 (a move
  // without a press) reports nothing.
  if (request >= 0) owner_->DeliverScroll(bar_, request, 0);
}

void WindowScrollBar::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  dragged_ = false;
  QScrollBar::mousePressEvent(event);
}

void WindowScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasPressed = pressed_;
  const bool wasDragged = dragged_;
  // Read before the base handler runs: a move action raised there, with pressed_ already cleared,
  // puts the slider back to barPos_.
  const int pos = sliderPosition();
  pressed_ = false;
  dragged_ = false;
  QScrollBar::mouseReleaseEvent(event);
  if (!wasPressed) return;
  if (wasDragged) owner_->DeliverScroll(bar_, SbThumbPosition, pos);
  owner_->DeliverScroll(bar_, SbEndScroll, 0);
  SetClientPosition(owner_->barPos_[bar_]);
}

void WindowScrollBar::wheelEvent(QWheelEvent* event) {
  // Three lines a notch, then the end of scrolling, as a click on an arrow would report.
  const int notches = event->angleDelta().y() / 120;
  if (notches == 0) return event->accept();
  const int request = notches > 0 ? SbLineUp : SbLineDown;
  // A delta of 240 is two notches: six SbLineUp requests, then one SbEndScroll.
  for (int i = 0; i < 3 * std::abs(notches); ++i) owner_->DeliverScroll(bar_, request, 0);
  owner_->DeliverScroll(bar_, SbEndScroll, 0);
  event->accept();
}

}  // namespace tamblin::gui
