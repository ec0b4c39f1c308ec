/*
 * Fills, compares, copies and empties buffered browser rows, each touching only the first `lines`
 * text lines, so that count must not exceed the lines allocated behind either row.
 */
#include "browser/browser_row.h"

#include <cstring>

namespace tamblin {

void RowLine::Assign(std::string_view text) {
  // Clamping to 128 keeps the count within its byte: a 200-character text is stored as its first
  // 128.
  Length = static_cast<std::uint8_t>(text.size() < MaxRowText ? text.size() : MaxRowText);
  std::memcpy(Text, text.data(), Length);
}

bool LinesDiffer(const BrowserRow& a, const BrowserRow& b, int lines) {
  for (int i = 1; i <= lines; ++i)
    if (!(a.Line(i) == b.Line(i))) return true;
  return false;
}

void CopyRow(BrowserRow& to, const BrowserRow& from, int lines) {
  if (&to == &from) return;
  to.Key = from.Key;
  to.Ref = from.Ref;
  to.ReadStatus = from.ReadStatus;
  to.Changed = from.Changed;
  to.TextFresh = from.TextFresh;
  // The Lines pointer is left alone, since each row keeps its own storage.
  for (int i = 1; i <= lines; ++i) to.Line(i) = from.Line(i);
}

void ClearRowText(BrowserRow& row, int lines) {
  for (int i = 1; i <= lines; ++i) row.Line(i).Length = 0;
  row.Changed = false;
  row.TextFresh = false;
}

void ClearRowEntry(BrowserRow& row) {
  row.Key = KeyString();
  row.Ref = 0;
  row.ReadStatus = 0;
}

}  // namespace tamblin
