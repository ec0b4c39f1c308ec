// Windows-1252, the single-byte code page of all text the system stores (platform/windows1252.h),
// and Qt's Unicode.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/windows1252.h"

namespace tamblin::gui {

using platform::UnicodeToWindows1252;
using platform::Windows1252ToUnicode;

QString Windows1252ToQString(std::string_view bytes);
// Encodes text; a character the code page cannot hold becomes '?' and makes the result false.
bool QStringToWindows1252(const QString& text, std::string& bytes);
// The same, for callers that only want the bytes.
std::string QStringToWindows1252(const QString& text);

}  // namespace tamblin::gui
