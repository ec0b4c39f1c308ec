// The list window of fbview: one index of a Fileblock, a row per entry with the record
// reference, the key as text and in hex, and the record's first bytes. Around the browser's
// own keys it adds what a viewer needs: typing a prefix finds the first key with it, Ctrl+F
// asks for a key as text or hex, Ctrl+C copies the current row, the footer says where the
// current row lies and in which index, the detail pane shows the whole current record, and
// errors are said in the window, naming the file at fault.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/browser_window.h"
#include "tools/fbview/go_to_key_box.h"
#include "tools/fbview/type_ahead.h"

namespace tamblin::gui {
class TextPane;
}

namespace tamblin::viewer {

class ViewedFileblock;

class FileblockView : public BrowserWindow {
 public:
  // The record buffer the browser reads into is the view's own.
  explicit FileblockView(ViewedFileblock& fileblock);

  // Connects a browser over index k and shows its first entry; false when memory runs out.
  bool Start(::tamblin::KeyNumber k);
  // Shows index k (1..IndexCount) from its first entry, in the same window.
  void SwitchIndex(::tamblin::KeyNumber k);
  ::tamblin::KeyNumber ShownIndex() const { return index_; }

  // The current row as one line of text (CopyLine), put on the clipboard; empty (and the
  // clipboard left alone) when there is no current entry.
  std::string CopyCurrentRow();
  // Asks for a key (as text or hex) and goes to it.
  void AskForKey();

  // The header line that goes with the row texts.
  std::string HeaderText() const;
  // What the footer shows now: where the current row lies, or the last error.
  std::string FooterText();
  // What the detail pane shows now: the whole current record, in hex and as text.
  std::string DetailText();

  BrowserStatus BuildRowText(BrowserRow& row) override;
  void ReportError(BrowserStatus code) override;
  void PaintRow(int row, gui::DeviceContext* dc, bool selected) override;
  bool HandleChar(std::uint8_t code) override;

  // Where the detail text goes; null: nowhere.
  gui::TextPane* DetailPane = nullptr;
  // Runs when the user closes the list (the program ends then).
  std::function<void()> Closed;
  // Runs after the shown index changed (the frame checks its menu item).
  std::function<void(::tamblin::KeyNumber)> IndexShown;

  // The last status worse than "nothing there", with the engine's code, and the line that
  // said it in the window.
  BrowserStatus LastError = 0;
  std::int16_t LastEngineError = 0;
  std::string ErrorLine;

 protected:
  void OnKeyDown(int virtualKey) override;
  void OnSysCommand(unsigned command) override;

 private:
  // Paints the footer line alone, when it changed and row 1 (which paints it) is not painted.
  void PaintFooterLine();
  // Reads the current entry's record into current_; false when it cannot be read.
  bool ReadCurrent(RecordRef ref);

  ViewedFileblock& fileblock_;
  std::int32_t recordLength_;
  std::vector<std::uint8_t> record_;   // the browser's record buffer
  std::vector<std::uint8_t> current_;  // the current entry's record, for detail and copy
  ::tamblin::KeyNumber index_ = 0;
  int keyLength_ = 0;
  std::int32_t keys_ = 0;
  TypeAhead typeAhead_;
  KeyRequest lastRequest_;
};

}  // namespace tamblin::viewer
