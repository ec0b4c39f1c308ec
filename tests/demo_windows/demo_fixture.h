// The demo's windows end to end, headless: a fresh folder per test, message boxes and dialogs
// answered by a script, and the program's end recorded instead of ending the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/customer_order_files.h"
#include "demo/main_window.h"
#include "demo/program_end.h"
#include "demo/window_user_interface.h"
#include "fileblock/startup.h"
#include "engine/call_guard.h"
#include "platform/gui/application.h"
#include "platform/gui/message_box.h"
#include "platform/gui/modal_script.h"
#include "platform/gui/transfer_dialog.h"

namespace tamblin::test {

// Answers what the program asks, in order, and keeps a log of every box and dialog.
class DemoScript : public gui::ModalScript {
 public:
  struct Box {
    std::string Text, Caption;
    unsigned Flags;
  };
  // Dialogs: the caption it was opened with and what the script does with it.
  using DialogPlay = std::function<int(gui::TransferDialog&)>;

  void Answer(std::initializer_list<bool> yes) { answers_.insert(answers_.end(), yes); }
  void Play(DialogPlay play) { dialogs_.push_back(std::move(play)); }

  int AnswerMessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    boxes.push_back({std::string(text), std::string(caption), flags});
    if (OnBox) OnBox();
    if ((flags & 0xF) != gui::MbYesNo) return gui::IdOk;
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return gui::IdNo;
    }
    bool yes = answers_.front();
    answers_.pop_front();
    return yes ? gui::IdYes : gui::IdNo;
  }
  int RunDialog(gui::TransferDialog& dialog) override {
    if (dialog.Resource().name == "NETTYPE") {
      ++modeDialogs;
      return modePlay ? modePlay(dialog) : static_cast<int>(gui::DialogOk);
    }
    dialogCaptions.push_back(dialog.Caption());
    if (dialogs_.empty()) {
      ADD_FAILURE() << "unexpected dialog: " << dialog.Caption();
      return gui::DialogCancel;
    }
    DialogPlay play = std::move(dialogs_.front());
    dialogs_.pop_front();
    return play(dialog);
  }
  bool Done() const { return answers_.empty() && dialogs_.empty(); }
  // Drops the dialogs planned that did not open.
  void RunDialogsLeft() { dialogs_.clear(); }
  // The texts of the boxes shown since the last call.
  std::vector<std::string> TakeTexts() {
    std::vector<std::string> texts;
    for (const Box& b : boxes) texts.push_back(b.Text);
    boxes.clear();
    return texts;
  }

  std::vector<Box> boxes;
  std::vector<std::string> dialogCaptions;  // every dialog but the mode dialog
  // The mode dialog at start, shown when the engine has network support: counted, and
  // answered by `modePlay`, or else with OK on its default, single user.
  int modeDialogs = 0;
  DialogPlay modePlay;
  // Runs while each box is shown.
  std::function<void()> OnBox;

 private:
  std::deque<bool> answers_;
  std::deque<DialogPlay> dialogs_;
};

// Fills the named edit controls and presses OK.
inline DemoScript::DialogPlay Fill(std::vector<std::pair<int, std::string>> fields) {
  return [fields](gui::TransferDialog& d) {
    for (const auto& [id, text] : fields) d.SetControlText(id, text);
    return static_cast<int>(gui::DialogOk);
  };
}
inline DemoScript::DialogPlay PressOk() { return Fill({}); }

class DemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gui::EnsureApplication(); }
  void SetUp() override;
  void TearDown() override;

  // Starts the program's main window (answering its questions from the script first).
  demo::MainWindow& Start();
  // Ends it as closing the main window does.
  void Stop();
  static void Pump();
  // Adds a customer and its orders through the guarded operations, as the dialogs would.
  void AddCustomer(const std::string& number, const std::string& last = "SMITH");
  void AddOrder(const std::string& number, const std::string& product,
                const std::string& balance);
  std::vector<std::string> CustomerRows();
  std::vector<std::string> OrderRows();
  std::string StatusText(int command);
  // Each list window's pixels against a full erased repaint of the same rows. The order list
  // goes first: repainting the customer list's current row re-targets it.
  void ExpectListsFullyPainted();

  std::filesystem::path dir_, oldDir_;
  DemoScript script_;
  demo::WindowUserInterface ui_;
  std::unique_ptr<demo::MainWindow> main_;
  int ended_ = -1;
};

}  // namespace tamblin::test
