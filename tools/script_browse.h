// The browser of "fbtool exec": a browser data object over the script's open Fileblock with
// an owner that builds each row's text from its key and rejects the entries whose reference
// is a multiple of a given number. The Browse* operations drive its page operations; the two
// thumb operations use a plain one (no key range, every entry accepted) made for the call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_data.h"

namespace tamblin::tool {

class ScriptBrowser final : public BrowserView {
 public:
  // Null when the data object cannot be made (its rows do not fit the heap, or no rows).
  // `reject` > 0 rejects every entry whose reference is a multiple of it; `recordLength` is
  // the Fileblock's, for the buffer the refresh reads records into.
  static std::unique_ptr<ScriptBrowser> Make(Fileblock fb, KeyNumber k, std::uint16_t rows,
                                             const KeyString& low, const KeyString& high,
                                             std::int32_t reject, std::int32_t recordLength);
  ~ScriptBrowser() override;

  BrowserData& Data() { return *data_; }
  // The status a status-keeping operation last reported (0 before any).
  BrowserStatus LastReported() const { return reported_; }
  // "ok CUR ROWS SCROLLED R1 ... Rn", or "status S ..." when `status` is not 0; each row as
  // REF:HEXKEY:READSTATUS ("-" for the empty key).
  std::string PageLine(BrowserStatus status, std::uint16_t scrolled) const;

  BrowserStatus BuildRowText(BrowserRow& row) override;
  BrowserStatus FilterRecord(BrowserRow& row, bool& accept) override;
  void ReportError(BrowserStatus code) override { reported_ = code; }
  void DataDisposed(BrowserData& data) override;

 private:
  ScriptBrowser() = default;

  BrowserData* data_ = nullptr;
  std::int32_t reject_ = 0;
  BrowserStatus reported_ = BrowseOk;
  std::vector<std::uint8_t> record_;
};

}  // namespace tamblin::tool
