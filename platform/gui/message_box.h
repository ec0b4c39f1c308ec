// Message boxes with numeric flags and answers (MbOk, IdYes, ...), on QMessageBox.
#pragma once

#include <string_view>

class QWidget;

namespace tamblin::gui {

enum MessageBoxFlag : unsigned {
  MbOk = 0x0000,
  MbOkCancel = 0x0001,
  MbAbortRetryIgnore = 0x0002,
  MbYesNoCancel = 0x0003,
  MbYesNo = 0x0004,
  MbRetryCancel = 0x0005,
  MbIconStop = 0x0010,  // also "hand"
  MbIconQuestion = 0x0020,
  MbIconExclamation = 0x0030,
  MbIconInformation = 0x0040,  // also "asterisk"
  MbDefButton2 = 0x0100,
  MbDefButton3 = 0x0200,
  MbApplModal = 0x0000,
  MbSystemModal = 0x1000,
  MbTaskModal = 0x2000,
};

enum MessageBoxAnswer : int { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };

// Shows the box (texts in Windows-1252) owned by `owner` (null: the active window) and returns
// the button chosen. Escape gives Cancel where there is one, else No, else OK. Line breaks in
// the text may be written CR LF, LF CR or LF.
int MessageBox(QWidget* owner, std::string_view text, std::string_view caption, unsigned flags);

}  // namespace tamblin::gui
