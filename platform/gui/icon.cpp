/*
 * Turns an icon written as rows of palette characters into an image, and makes such an image the
 * icon of the application, from where a single window can take it.
 */
#include "platform/gui/icon.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace tamblin::gui {

QImage IconImage(const IconResource& icon) {
  if (icon.rows.empty() || icon.rows.front().empty()) return QImage();
  const int height = static_cast<int>(icon.rows.size());
  const int width = static_cast<int>(icon.rows.front().size());
  QImage image(width, height, QImage::Format_ARGB32);
  // A new QImage has undefined pixels. Characters outside the palette, and the missing end of a
  // row shorter than the first, are transparent only because of this fill.
  image.fill(Qt::transparent);
  for (int y = 0; y < height; ++y) {
    const std::string& row = icon.rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < width && x < static_cast<int>(row.size()); ++x) {
      for (const auto& [key, color] : icon.palette) {
        if (key != row[static_cast<std::size_t>(x)]) continue;
        image.setPixelColor(x, y, ToQColor(color));
        break;
      }
    }
  }
  return image;
}

void SetApplicationIcon(const IconResource& icon) {
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(IconImage(icon))));
}

void ShowApplicationIcon(QWidget& window) { window.setWindowIcon(QApplication::windowIcon()); }

}  // namespace tamblin::gui
