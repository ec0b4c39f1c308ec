/*
 * Pushes a wait cursor only while Qt's override stack is empty, and pops until it is again.
 */
#include "platform/gui/cursor.h"

#include <QApplication>
#include <QCursor>

namespace tamblin::gui {

void ShowWaitCursor() {
  if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void ShowArrowCursor() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

}  // namespace tamblin::gui
