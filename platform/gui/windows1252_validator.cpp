#include "platform/gui/windows1252_validator.h"

#include <QList>

#include "platform/gui/windows1252.h"

namespace tamblin::gui {

QValidator::State Windows1252Validator::validate(QString& input, int&) const {
  for (char32_t ch : input.toUcs4()) {
    std::uint8_t byte = 0;
    // A zero byte would end the stored text early.
    if (ch == 0 || !UnicodeToWindows1252(ch, byte)) return Invalid;
  }
  return Acceptable;
}

}  // namespace tamblin::gui
