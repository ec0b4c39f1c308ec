// The scroll bar a Window owns. It reports scroll requests (input_codes.h) to its window and
// leaves the thumb where the window puts it: line and page requests do not move it, a thumb
// drag moves it with the mouse (track requests) and hands it back to the window on release,
// after a thumb-position and an end-of-scrolling request.
#pragma once

#include <QScrollBar>

namespace tamblin::gui {

class Window;

class WindowScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  WindowScrollBar(Qt::Orientation orientation, Window* owner, int bar);
  // Shows `pos` without reporting anything.
  void SetClientPosition(int pos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void OnAction(int action);

  Window* owner_;
  int bar_;
  bool pressed_ = false;
  bool dragged_ = false;
};

}  // namespace tamblin::gui
