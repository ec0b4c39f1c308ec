/*
 * Sends every question, error and notice through one UserInterface, either the one installed or a
 * console fallback. AskUser and ShowMessage call its MessageBox directly; the error routines
 * arrive there through ShowMessage.
 */
#include "demo/user_interface.h"

#include <cstdio>

#include "engine/messages.h"
#include "engine/call_guard.h"
#include "platform/file_services.h"

namespace tamblin::demo {

namespace {

class ConsoleInterface final : public UserInterface {
 public:
  // Nobody can answer here, so a question gets No and AskUser returns false: an action that needs
  // consent is not confirmed.
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return (flags & MbYesNo) ? IdNo : IdOk;
  }
};

ConsoleInterface gConsole;
UserInterface* gInterface = nullptr;

}  // namespace

// Only the pointer is kept. The caller still owns the object and must install another or null
// before destroying it.
void SetUserInterface(UserInterface* ui) { gInterface = ui; }

UserInterface& CurrentUserInterface() { return gInterface ? *gInterface : gConsole; }

bool AskUser(std::string_view text) {
  std::string question(text);
  question += '?';
  return CurrentUserInterface().MessageBox(question, std::string(QuestionCaption),
                                           MbYesNo | MbIconStop) == IdYes;
}

void ShowDbError(std::string_view text) { ShowMessage(text, ErrorCaption); }

void ShowMessage(std::string_view text, std::string_view caption) {
  CurrentUserInterface().MessageBox(std::string(text), std::string(caption), MbOk | MbTaskModal);
}

// EngineError is read but not reset here. The system's text is added only for a sharing violation.
void ShowEngineError() {
  if (EngineError == 0) return;
  std::string text = ErrorMessage(EngineError);
  // A Fileblock another program holds open is refused with a text that does not say so.
  if (DosError == platform::SharingViolation)
    text += " (" + platform::SystemErrorText(DosError) + ")";
  ShowDbError(text);
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

}  // namespace tamblin::demo
