// Shared pieces of the GUI tests: a headless Qt application, a window that logs the messages
// it receives, and event helpers.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/device_context.h"
#include "platform/gui/window.h"

namespace tamblin::gui::testing {

// Gives GUI tests an application, a window that turns its callbacks into text, and helpers that
// deliver input. The suite setup ensures the application exists before a test creates widgets, and
// TearDown processes events still waiting when a test ends. SendMouse and SendKey call the
// target's handlers directly, so a LoggingWindow's log can be compared right after them, while
// posted work needs Pump first. ScrollBarPart yields the rectangles at which to aim mouse events.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void TearDown() override { QApplication::processEvents(); }
  // Runs the posted calls and paint steps that are waiting.
  static void Pump() {
    // Several rounds, because a call handled in one round may post another that a later round has
    // to deliver.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
};

// Records every message as text ("vscroll 5 17", "key 40", "char e4", ...).
class LoggingWindow : public Window {
 public:
  explicit LoggingWindow(unsigned style = 0) : Window("Log", style) {}

  std::vector<std::string> log;
  int paints = 0;
  Rect lastPaintClip;
  std::function<void(DeviceContext&)> painter;
  // While false, system commands are only logged and the default handling is skipped.
  bool allowClose = false;

  void Clear() { log.clear(); }

 protected:
  void Paint(DeviceContext& dc) override {
    // Paints are counted rather than logged, so the expected log does not depend on how often the
    // window is repainted.
    ++paints;
    lastPaintClip = dc.GetClipBox();
    if (painter) painter(dc);
  }
  void OnSize(int w, int h, bool minimized) override {
    log.push_back("size " + std::to_string(w) + " " + std::to_string(h) + (minimized ? " min" : ""));
  }
  void OnLeftButtonDown(int x, int y, unsigned keys) override { Note("down", x, y, keys); }
  void OnLeftButtonDoubleClick(int x, int y, unsigned keys) override { Note("dblclk", x, y, keys); }
  void OnMouseMove(int x, int y, unsigned keys) override { Note("move", x, y, keys); }
  void OnKillFocus() override { log.push_back("killfocus"); }
  void OnTimer(int id) override { log.push_back("timer " + std::to_string(id)); }
  void OnVScroll(int request, int pos) override { Note("vscroll", request, pos); }
  void OnHScroll(int request, int pos) override { Note("hscroll", request, pos); }
  void OnKeyDown(int key) override { Note("key", key); }
  void OnKeyUp(int key) override { Note("keyup", key); }
  void OnChar(std::uint8_t code, bool encodable) override {
    char text[32];
    // The code is printed as two lowercase hex digits, with a suffix when the character is not
    // encodable: "char e4" or "char 3f unencodable".
    std::snprintf(text, sizeof text, "char %02x%s", code, encodable ? "" : " unencodable");
    log.push_back(text);
  }
  void OnSysCommand(unsigned command) override {
    Note("syscommand", static_cast<int>(command));
    if (allowClose) DefaultSysCommand(command);
  }

 private:
  // Appends each value in decimal after a space, so Note("vscroll", 5, 17) logs "vscroll 5 17".
  // The values must be numbers that std::to_string accepts.
  template <typename... Args>
  void Note(const char* what, Args... values) {
    std::string line = what;
    ((line += " " + std::to_string(values)), ...);
    log.push_back(line);
  }
};

inline void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // The position is relative to the target, and the screen position is derived from it. sendEvent
  // returns after the handlers have run and takes no ownership, so the event can live on the
  // stack.
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, modifiers);
  QApplication::sendEvent(target, &event);
}

inline void SendKey(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString& text = {}) {
  // Qt does not derive the text from the key here; a test that expects a character must pass it.
  QKeyEvent event(type, key, modifiers, text);
  QApplication::sendEvent(target, &event);
}

// Where the parts of a scroll bar are on the screen.
inline QRect ScrollBarPart(QScrollBar* bar, QStyle::SubControl part) {
  // Copies the bar's state by hand, since QScrollBar's own initStyleOption is protected. Range,
  // page step and position must all match the bar, because the style computes the slider's length
  // and place from them. The result is in the bar's own coordinates, as SendMouse expects.
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.subControls = QStyle::SC_All;
  opt.orientation = bar->orientation();
  if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

}  // namespace tamblin::gui::testing
