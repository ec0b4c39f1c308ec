// Colours as the windows layer passes them: 24-bit RGB values with red in the low byte, and
// the system colours, taken from the application palette.
#pragma once

#include <QColor>
#include <cstdint>

namespace tamblin::gui {

using Color = std::uint32_t;

constexpr Color Rgb(int r, int g, int b) {
  return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(Color c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(Color c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Color c) { return static_cast<int>((c >> 16) & 0xFF); }

enum SystemColor : int {
  ColorWindow = 5,          // palette Base
  ColorWindowText = 8,      // palette Text
  ColorHighlight = 13,      // palette Highlight
  ColorHighlightText = 14,  // palette HighlightedText
};

Color GetSysColor(SystemColor which);

QColor ToQColor(Color c);
Color FromQColor(const QColor& c);

}  // namespace tamblin::gui
