#include "tools/fbview/fileblock_view.h"

#include <cstdio>

#include "engine/messages.h"
#include "engine/status.h"

namespace tamblin::viewer {

namespace {

constexpr int RefWidth = 10;

std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

std::string ShownText(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = bytes[i];
    bool undefined = b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F ||
                     b == 0x90 || b == 0x9D;
    text.push_back(undefined ? '.' : static_cast<char>(b));
  }
  return text;
}

std::string HexText(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

FileblockView::FileblockView(std::string_view title, int keyLength, std::uint8_t* recordBuffer,
                             std::int32_t recordLength)
    : BrowserWindow(title), keyLength_(keyLength), record_(recordBuffer),
      recordLength_(recordLength) {}

std::string FileblockView::HeaderText() const {
  std::string text = Pad("Ref", RefWidth) + "  " + Pad("Key", static_cast<std::size_t>(keyLength_)) +
                     "  " + Pad("Key (hex)", static_cast<std::size_t>(2 * keyLength_)) + "  Record";
  return Pad(text, BrowserTextColumns);
}

BrowserStatus FileblockView::BuildRowText(BrowserRow& row) {
  char ref[16];
  std::snprintf(ref, sizeof ref, "%*d", RefWidth, row.Ref);
  std::string text = std::string(ref) + "  " +
                     Pad(ShownText(row.Key.Text, row.Key.Length), static_cast<std::size_t>(keyLength_)) +
                     "  " +
                     Pad(HexText(row.Key.Text, row.Key.Length), static_cast<std::size_t>(2 * keyLength_)) +
                     "  ";
  if (row.ReadStatus == 0) {
    // The record without its leading free link.
    // The record without its leading free link and without the zero bytes that pad it.
    std::size_t shown = recordLength_ > 4 ? static_cast<std::size_t>(recordLength_ - 4) : 0;
    while (shown > 0 && record_[4 + shown - 1] == 0) --shown;
    text += ShownText(record_ + 4, shown);
  } else {
    text += "(record not readable)";
  }
  row.Line(1).Assign(Pad(text, BrowserTextColumns));
  return BrowseOk;
}

void FileblockView::ReportError(BrowserStatus code) {
  if (code < BrowseLocked) return;  // "nothing there" is no error in a list
  LastError = code;
  LastEngineError = EngineError;
  std::fprintf(stderr, "fbview: %d %s\n", EngineError, ErrorMessage(EngineError).c_str());
}

}  // namespace tamblin::viewer
