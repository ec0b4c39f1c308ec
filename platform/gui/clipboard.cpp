/*
 * Converts between the program's Windows-1252 bytes and the Unicode text of Qt's clipboard on the
 * way in and out.
 */
#include "platform/gui/clipboard.h"

#include <QApplication>
#include <QClipboard>

#include "platform/gui/windows1252.h"

namespace tamblin::gui {

void SetClipboardText(std::string_view text) {
  QClipboard* clipboard = QApplication::clipboard();
  QString unicode = Windows1252ToQString(text);
  clipboard->setText(unicode, QClipboard::Clipboard);
  // Platforms without a selection get the clipboard copy alone.
  if (clipboard->supportsSelection()) clipboard->setText(unicode, QClipboard::Selection);
}

std::string ClipboardText() {
  return QStringToWindows1252(QApplication::clipboard()->text(QClipboard::Clipboard));
}

}  // namespace tamblin::gui
