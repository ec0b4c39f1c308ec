/*
 * Packs and unpacks colours for Qt and looks up system colours in the application palette at each
 * call, so a changed palette shows at the next one.
 */
#include "platform/gui/system_colors.h"

#include <QApplication>
#include <QPalette>

namespace tamblin::gui {

Color GetSysColor(SystemColor which) {
  const QPalette palette = QApplication::palette();
  switch (which) {
    case ColorWindow: return FromQColor(palette.color(QPalette::Active, QPalette::Base));
    case ColorWindowText: return FromQColor(palette.color(QPalette::Active, QPalette::Text));
    case ColorHighlight: return FromQColor(palette.color(QPalette::Active, QPalette::Highlight));
    case ColorHighlightText:
      return FromQColor(palette.color(QPalette::Active, QPalette::HighlightedText));
  }
  // A number outside the enumeration gives black.
  return 0;
}

QColor ToQColor(Color c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// Alpha is dropped here, and ToQColor gives an opaque colour.
Color FromQColor(const QColor& c) { return Rgb(c.red(), c.green(), c.blue()); }

}  // namespace tamblin::gui
