// Icons described as data: a small picture of its own, here rows of characters,
// one per pixel, each a key of the palette (a character not in it is transparent).
#pragma once

#include <QImage>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/system_colors.h"

class QWidget;

namespace tamblin::gui {

struct IconResource {
  std::vector<std::string> rows;  // of equal length
  std::vector<std::pair<char, Color>> palette;
};

// The icon as an image at its own size; a null image when it has no rows.
QImage IconImage(const IconResource& icon);

// The class icon of every window of the application: the frame's caption and the icon
// controls of the dialogs show it.
void SetApplicationIcon(const IconResource& icon);
// Gives a top-level window the application's icon as its own.
void ShowApplicationIcon(QWidget& window);

}  // namespace tamblin::gui
