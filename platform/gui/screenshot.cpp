/*
 * Paints the widget into a pixmap and returns whether saving it succeeded.
 */
#include "platform/gui/screenshot.h"

#include <QPixmap>
#include <QWidget>

namespace tamblin::gui {

bool GrabToPng(QWidget& widget, const std::string& path) {
  return widget.grab().save(QString::fromStdString(path), "PNG");
}

}  // namespace tamblin::gui
