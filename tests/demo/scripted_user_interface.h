// A user who answers the demo's questions from a script and remembers every message box.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "demo/user_interface.h"

namespace tamblin::test {

struct ShownBox {
  std::string Text;
  std::string Caption;
  unsigned Flags = 0;
  friend bool operator==(const ShownBox&, const ShownBox&) = default;
};

inline void PrintTo(const ShownBox& box, std::ostream* os) {
  *os << "{\"" << box.Text << "\", \"" << box.Caption << "\", 0x" << std::hex << box.Flags << "}";
}

class ScriptedUser final : public demo::UserInterface {
 public:
  ScriptedUser() { demo::SetUserInterface(this); }
  ~ScriptedUser() override { demo::SetUserInterface(nullptr); }

  // Answers for the next questions, in order (true = Yes).
  void Answer(std::initializer_list<bool> answers) { answers_.insert(answers_.end(), answers); }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    shown.push_back({text, caption, flags});
    if (!(flags & demo::MbYesNo)) return demo::IdOk;
    if (answers_.empty()) {
      // Yes ends every loop of the demo: an unexpected question must not hang the test.
      ADD_FAILURE() << "unexpected question: " << text;
      return demo::IdYes;
    }
    bool yes = answers_.front();
    answers_.pop_front();
    return yes ? demo::IdYes : demo::IdNo;
  }

  bool ScriptDone() const { return answers_.empty(); }
  std::vector<ShownBox> shown;

 private:
  std::deque<bool> answers_;
};

// The box AskUser shows for `text`.
inline ShownBox Question(const std::string& text) {
  return {text + "?", "User Question", demo::MbYesNo | demo::MbIconStop};
}

}  // namespace tamblin::test
