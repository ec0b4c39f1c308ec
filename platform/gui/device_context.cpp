/*
 * Draws text, lines and filled rectangles into the window's backing store with the state kept in
 * the context. Each drawing call that reaches the store opens its own painter, limited to the
 * clip, ends it, and then reports the changed area for copying to the screen. Selecting a font,
 * pen, colour or clip only changes state for later calls.
 */
#include "platform/gui/device_context.h"

#include <QFontMetrics>
#include <QPainter>

#include "platform/gui/window.h"
#include "platform/gui/windows1252.h"

namespace tamblin::gui {
namespace {

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

QRect ClientQRect(const Window& w) {
  const Rect c = w.GetClientRect();
  return ToQRect(c);
}

}  // namespace

DeviceContext::DeviceContext(Window& window) : DeviceContext(window, QRegion(ClientQRect(window))) {}

DeviceContext::DeviceContext(Window& window, const QRegion& clip)
    : window_(window), clip_(clip & ClientQRect(window)) {}

DeviceContext::~DeviceContext() = default;

Font DeviceContext::SelectFont(const Font& font) {
  Font previous = font_;
  font_ = font;
  return previous;
}

Pen DeviceContext::SelectPen(const Pen& pen) {
  Pen previous = pen_;
  pen_ = pen;
  return previous;
}

Color DeviceContext::SetTextColor(Color color) {
  const Color previous = textColor_;
  textColor_ = color & 0xFFFFFF;
  return previous;
}

Color DeviceContext::SetBkColor(Color color) {
  const Color previous = bkColor_;
  bkColor_ = color & 0xFFFFFF;
  return previous;
}

void DeviceContext::IntersectClipRect(const Rect& rect) { clip_ &= ToQRect(rect); }

// Unlike IntersectClipRect, this can widen the clip again, though never beyond the client area as
// it is now.
void DeviceContext::SelectClipRect(const Rect* rect) {
  const QRect client = ClientQRect(window_);
  clip_ = QRegion(rect ? ToQRect(*rect) & client : client);
}

Rect DeviceContext::GetClipBox() const {
  const QRect b = clip_.boundingRect();
  // QRect::right() is the last column inside, so the edges are built from the width: left 10 and
  // width 5 give 15, not 14.
  return Rect{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
}

// On false the painter is not ready, so the caller must return without drawing; a null store or an
// empty clip ends here.
bool DeviceContext::BeginDrawing(QPainter& painter) const {
  QImage& image = window_.BackingStore();
  if (image.isNull() || clip_.isEmpty()) return false;
  if (!painter.begin(&image)) return false;
  painter.setClipRegion(clip_);
  return true;
}

void DeviceContext::Touched(const QRect& area) { window_.ScheduleScreenCopy(area & clip_.boundingRect()); }

void DeviceContext::TextOut(int x, int y, std::string_view text) {
  QPainter painter;
  if (!BeginDrawing(painter)) return;
  const QFont font = font_.ToQFont();
  const QFontMetrics fm(font);
  const QString s = Windows1252ToQString(text);
  const QRect cell(x, y, fm.horizontalAdvance(s), fm.height());
  painter.fillRect(cell, ToQColor(bkColor_));
  painter.setFont(font);
  painter.setPen(ToQColor(textColor_));
  // drawText takes the baseline, so the ascent moves it down from the cell's top at y.
  painter.drawText(QPoint(x, y + fm.ascent()), s);
  painter.end();
  Touched(cell);
}

int DeviceContext::GetTextExtent(std::string_view text) const {
  return QFontMetrics(font_.ToQFont()).horizontalAdvance(Windows1252ToQString(text));
}

bool DeviceContext::GetTextMetrics(TextMetrics& metrics) const {
  metrics = MetricsOf(font_.ToQFont());
  return true;
}

void DeviceContext::MoveTo(int x, int y) { position_ = Point{x, y}; }

void DeviceContext::LineTo(int x, int y) {
  const Point from = position_;
  // The position moves before any return, so a null pen or an empty clip still advances the next
  // line's start.
  position_ = Point{x, y};
  if (pen_.style == PsNull) return;
  QPainter painter;
  if (!BeginDrawing(painter)) return;
  Qt::PenStyle style = pen_.style == PsDash ? Qt::DashLine : pen_.style == PsDot ? Qt::DotLine : Qt::SolidLine;
  QPen qpen(ToQColor(pen_.color), std::max(1, pen_.width), style, Qt::FlatCap);
  painter.setPen(qpen);
  // The end point itself is not drawn.
  int ex = x, ey = y;
  // From (2,5) to (10,5) ex becomes 9 and the fill covers columns 2 to 9; drawn back from 10 to 2,
  // ex is 3 and columns 3 to 10 are covered.
  if (from.y == y && x != from.x) ex += x > from.x ? -1 : 1;
  else if (from.x == x && y != from.y) ey += y > from.y ? -1 : 1;
  else if (from.x == x && from.y == y) return;
  if (pen_.width <= 1 && (from.y == y || from.x == x)) {
    painter.fillRect(QRect(QPoint(std::min(from.x, ex), std::min(from.y, ey)),
                           QPoint(std::max(from.x, ex), std::max(from.y, ey))),
                     ToQColor(pen_.color));
  } else {
    painter.drawLine(from.x, from.y, ex, ey);
  }
  painter.end();
  const int w = std::max(1, pen_.width);
  // The margin of w covers a wide pen's spread to both sides of the line.
  Touched(QRect(QPoint(std::min(from.x, x), std::min(from.y, y)), QPoint(std::max(from.x, x), std::max(from.y, y)))
              .adjusted(-w, -w, w, w));
}

void DeviceContext::FillRect(const Rect& rect, Color color) {
  QPainter painter;
  if (!BeginDrawing(painter)) return;
  painter.fillRect(ToQRect(rect), ToQColor(color));
  painter.end();
  Touched(ToQRect(rect));
}

}  // namespace tamblin::gui
