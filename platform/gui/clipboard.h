// The system clipboard as text.
#pragma once

#include <string>
#include <string_view>

namespace tamblin::gui {

// Puts Windows-1252 text on the clipboard (and, on X11, into the selection as well).
void SetClipboardText(std::string_view text);
// The clipboard's text in Windows-1252; characters the code page lacks become '?'.
std::string ClipboardText();

}  // namespace tamblin::gui
