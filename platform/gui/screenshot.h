// Pictures of windows for documentation and for looking at a test's screen.
#pragma once

#include <string>

class QWidget;

namespace tamblin::gui {

// Renders the widget (a Window, or a whole MdiFrame with its children) into a PNG file.
bool GrabToPng(QWidget& widget, const std::string& path);

}  // namespace tamblin::gui
