/*
 * Converts between single-byte text and QString one character at a time; encoding does not stop at
 * a character that does not fit but puts '?' and goes on.
 */
#include "platform/gui/windows1252.h"

#include <QList>

namespace tamblin::gui {
QString Windows1252ToQString(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes) text.append(QChar(Windows1252ToUnicode(static_cast<std::uint8_t>(c))));
  return text;
}

bool QStringToWindows1252(const QString& text, std::string& bytes) {
  bytes.clear();
  bool all = true;
  // Whole code points, so a character stored as a surrogate pair becomes one '?', not two.
  for (char32_t ch : text.toUcs4()) {
    std::uint8_t b = 0;
    if (!UnicodeToWindows1252(ch, b)) {
      b = '?';
      all = false;
    }
    bytes.push_back(static_cast<char>(b));
  }
  return all;
}

std::string QStringToWindows1252(const QString& text) {
  std::string bytes;
  QStringToWindows1252(text, bytes);
  return bytes;
}

}  // namespace tamblin::gui
