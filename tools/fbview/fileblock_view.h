// The list window of fbview: one index of a Fileblock, a row per entry with the record
// reference, the key as text and in hex, and the first bytes of the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/browser_window.h"

namespace tamblin::viewer {

class FileblockView : public BrowserWindow {
 public:
  FileblockView(std::string_view title, int keyLength, std::uint8_t* recordBuffer,
                std::int32_t recordLength);

  // The header line that goes with the row texts.
  std::string HeaderText() const;
  BrowserStatus BuildRowText(BrowserRow& row) override;
  void ReportError(BrowserStatus code) override;

  // The last status worse than "nothing there", with the engine's code, for the title.
  BrowserStatus LastError = 0;
  std::int16_t LastEngineError = 0;

 private:
  int keyLength_;
  const std::uint8_t* record_;
  std::int32_t recordLength_;
};

// Text of key or record bytes as the list shows it: control characters and bytes the code
// page leaves undefined become '.'.
std::string ShownText(const std::uint8_t* bytes, std::size_t n);
std::string HexText(const std::uint8_t* bytes, std::size_t n);

}  // namespace tamblin::viewer
