// Pens for lines: solid (or dashed) lines of a width and a colour.
#pragma once

#include "platform/gui/system_colors.h"

namespace tamblin::gui {

enum PenStyle : int { PsSolid = 0, PsDash = 1, PsDot = 2, PsNull = 5 };

struct Pen {
  int style = PsSolid;
  int width = 1;
  Color color = 0;  // black, the stock pen
};

inline Pen CreatePen(int style, int width, Color color) { return Pen{style, width, color}; }

}  // namespace tamblin::gui
