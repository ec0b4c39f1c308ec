// The demo's message routines. They reach the user through a small interface, so that the
// windowed program shows message boxes and tests answer the questions from a script.
#pragma once

#include <string>
#include <string_view>

namespace tamblin::demo {

// Message-box flags as the windowed program passes them.
enum MessageBoxFlags : unsigned {
  MbOk = 0x0000,
  MbYesNo = 0x0004,
  MbIconStop = 0x0010,
  MbTaskModal = 0x2000,
};
// The buttons a message box can answer with.
enum MessageBoxAnswer : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Shows one message box (owned by the active window) and returns the button chosen.
  // Texts are Windows-1252.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// The interface the routines below use; null restores the default, which writes the text to
// the standard error stream and answers No.
void SetUserInterface(UserInterface* ui);
UserInterface& CurrentUserInterface();

inline constexpr std::string_view QuestionCaption = "User Question";
inline constexpr std::string_view ErrorCaption = "Data Base Error";
inline constexpr std::string_view MessageCaption = "User Message";

// Asks text + "?" with Yes and No; true for Yes.
bool AskUser(std::string_view text);
void ShowDbError(std::string_view text);
void ShowMessage(std::string_view text, std::string_view caption);
// Shows the text of EngineError, if there is an error.
void ShowEngineError();
// The text followed by blanks up to `width` characters; a longer text is returned whole.
std::string PadRight(std::string_view text, std::size_t width);

}  // namespace tamblin::demo
