// A script that answers message boxes and dialogs instead of a user, so that tests run a
// program's windows end to end without anyone at the screen. While one is installed, no
// message box or transfer dialog is shown: each is handed to the script.
#pragma once

#include <string_view>

namespace tamblin::gui {

class TransferDialog;

class ModalScript {
 public:
  virtual ~ModalScript() = default;
  // Answers a message box (IdOk, IdYes, ...). Text and caption are the Windows-1252 bytes the
  // program passed.
  virtual int AnswerMessageBox(std::string_view text, std::string_view caption, unsigned flags) = 0;
  // Plays a transfer dialog: the controls hold what was transferred in; the script may read
  // and fill them (TransferDialog's control access) and returns the button, 1 (OK) or
  // 2 (Cancel). On OK the controls are transferred back as after a real run.
  virtual int RunDialog(TransferDialog& dialog) = 0;
};

// Installs a script (null: back to real windows); returns the one installed before.
ModalScript* SetModalScript(ModalScript* script);
ModalScript* CurrentModalScript();

}  // namespace tamblin::gui
