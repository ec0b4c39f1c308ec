// A device context: the drawing state (font, colours, pen, clip, current position) with which
// text and lines go into a window's backing store. Get one for a window by constructing it;
// its end releases it. Drawing shows on the screen soon after, whether or not it happens
// inside a paint step. Contexts may nest: each drawing call paints on its own.
#pragma once

#include <QRegion>
#include <string_view>

#include "platform/gui/font.h"
#include "platform/gui/pen.h"
#include "platform/gui/rect.h"
#include "platform/gui/system_colors.h"

class QPainter;

namespace tamblin::gui {

class Window;

class DeviceContext {
 public:
  // A context for the whole client area of the window.
  explicit DeviceContext(Window& window);
  // A context clipped to `clip` (in client coordinates); the paint step's.
  DeviceContext(Window& window, const QRegion& clip);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  Window& Target() const { return window_; }

  // Selection; each returns what was selected before. The null font is the system font.
  Font SelectFont(const Font& font);
  Pen SelectPen(const Pen& pen);

  Color SetTextColor(Color color);
  Color GetTextColor() const { return textColor_; }
  Color SetBkColor(Color color);
  Color GetBkColor() const { return bkColor_; }

  // Limits drawing to the part of the current clip inside the rectangle.
  void IntersectClipRect(const Rect& rect);
  // Replaces the clip by the rectangle (null: the whole client area).
  void SelectClipRect(const Rect* rect);
  Rect GetClipBox() const;

  // Writes Windows-1252 text with its top left at (x, y) in the text colour, over the
  // background colour across the text's cell extent (character advance by font height).
  void TextOut(int x, int y, std::string_view text);
  // Width and height of the text in the selected font.
  int GetTextExtent(std::string_view text) const;
  bool GetTextMetrics(TextMetrics& metrics) const;

  // Lines in the selected pen; LineTo draws up to, not including, the end point.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);

  void FillRect(const Rect& rect, Color color);

 private:
  bool BeginDrawing(QPainter& painter) const;
  void Touched(const QRect& area);

  Window& window_;
  QRegion clip_;
  Font font_;
  Pen pen_;
  Color textColor_ = 0;
  Color bkColor_ = Rgb(255, 255, 255);
  Point position_;
};

}  // namespace tamblin::gui
