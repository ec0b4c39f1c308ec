// The demo program with a scripted user, for tests that run several demos at once as real
// processes on one folder. It builds the same main window as the program does; the mode
// dialog is answered with the mode of the command line, every other question and dialog by
// commands read from the standard input, one a line:
//
//   answer y|n ...        queue answers for the next questions
//   fill ID=TEXT ...      queue a dialog play: fill the edit controls (fields separated by
//                         tabs), then OK
//   hold                  queue a dialog play that stays open: it reports "dialog CAPTION"
//                         and serves commands until "release ID=TEXT ..." fills it and OKs
//   command N             the main window's command N
//   rows customers|orders the first line of each filled row of that list
//   painted               whether each list shows exactly what a full repaint paints
//   wait-tick             waits until the customer list's refresh timer has ticked once more
//   lock / unlock         the Fileblock lock on the customers, as another program's edit takes it
//   blink N HOLD GAP      N times: lock, HOLD milliseconds, unlock, GAP milliseconds
//   refresh N             N refreshes of both lists
//   refresh-for MS        refreshes of both lists, one after the other, for MS milliseconds
//   screenshot PATH       the screen (both demos under one X server) as a PNG
//   quit                  closes the main window as the user does
//
// Every reply line goes to the standard output at once; a reply ends with "ok". What the
// program shows meanwhile comes as "box CAPTION TEXT" (tab-separated, line breaks as \n).
// Options: --mode 0|1|2 (single user, Novell, MS-Net), --at X,Y,W,H, --answers yn...
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/customer_order_files.h"
#include "demo/main_window.h"
#include "demo/program_end.h"
#include "demo/resources.h"
#include "demo/window_user_interface.h"
#include "engine/call_guard.h"
#include "engine/locks.h"
#include "platform/gui/application.h"
#include "platform/gui/message_box.h"
#include "platform/gui/modal_script.h"
#include "platform/gui/screenshot.h"
#include "platform/gui/transfer_dialog.h"
#include "platform/termination.h"

namespace tamblin::test {
namespace {

void Reply(const std::string& line) {
  std::string out = line + "\n";
  (void)!::write(STDOUT_FILENO, out.data(), out.size());
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '\t')) parts.push_back(part);
  return parts;
}

void FillControls(gui::TransferDialog& dialog, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    auto eq = field.find('=');
    if (eq == std::string::npos) continue;
    dialog.SetControlText(std::stoi(field.substr(0, eq)), field.substr(eq + 1));
  }
}

class Driver : public gui::ModalScript, public QObject {
 public:
  Driver(int mode, std::string answers) : mode_(mode) {
    for (char c : answers)
      if (c == 'y' || c == 'n') answers_.push_back(c == 'y');
  }

  void Attach(demo::MainWindow& main) {
    main_ = &main;
    main.Customers()->installEventFilter(this);
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, [this, notifier] {
      if (!ReadInput()) notifier->setEnabled(false);
      if (depth_ == 0) RunQueued();
    });
  }

  int AnswerMessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    Reply("box\t" + Escaped(caption) + "\t" + Escaped(text));
    if ((flags & 0xF) != gui::MbYesNo) return gui::IdOk;
    if (answers_.empty()) return gui::IdNo;
    bool yes = answers_.front();
    answers_.pop_front();
    return yes ? gui::IdYes : gui::IdNo;
  }

  int RunDialog(gui::TransferDialog& dialog) override {
    if (dialog.Resource().name == "NETTYPE") {
      Reply("mode-dialog");
      if (mode_ == MsNetShare) dialog.SetChecked(demo::IdMsNet, true);
      if (mode_ == Novell) dialog.SetChecked(demo::IdNovell, true);
      return gui::DialogOk;
    }
    if (plays_.empty()) {
      Reply("unexpected-dialog\t" + dialog.Caption());
      return gui::DialogCancel;
    }
    std::string play = plays_.front();
    plays_.pop_front();
    if (play == "hold") return Hold(dialog);
    FillControls(dialog, SplitTabs(play));
    return gui::DialogOk;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Timer) return false;
    // The tick runs its refresh now, so that it is counted only once done.
    watched->event(event);
    ++ticks_;
    return true;
  }

 private:
  // Reads what the standard input has; false at its end.
  bool ReadInput() {
    char buffer[4096];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      queue_.push_back("quit");
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
      queue_.push_back(pending_.substr(0, nl));
      pending_.erase(0, nl + 1);
    }
    return true;
  }

  // Runs the commands read, one after the other: a command that handles events meanwhile
  // does not start the next one inside itself.
  void RunQueued() {
    ++depth_;
    while (!queue_.empty()) {
      std::string line = queue_.front();
      queue_.pop_front();
      Run(line);
    }
    --depth_;
  }

  // Inside a command: waits for events until `done` holds, running the commands that arrive
  // meanwhile (those for a dialog held open).
  void WaitFor(const std::function<bool()>& done) {
    while (!done()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      while (!queue_.empty() && !done()) {
        std::string line = queue_.front();
        queue_.pop_front();
        Run(line);
      }
    }
  }

  int Hold(gui::TransferDialog& dialog) {
    Reply("dialog\t" + dialog.Caption());
    Reply("ok");  // the command that opened the dialog has got this far
    released_.reset();
    WaitFor([this] { return released_.has_value(); });
    FillControls(dialog, *released_);
    released_.reset();
    return gui::DialogOk;
  }

  void Run(const std::string& line) {
    std::vector<std::string> words = SplitTabs(line);
    if (words.size() == 1) {  // words separated by blanks
      words.clear();
      std::istringstream in(line);
      for (std::string w; in >> w;) words.push_back(w);
    }
    if (words.empty()) return;
    const std::string& verb = words[0];
    auto arg = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
    if (verb == "answer") {
      for (std::size_t i = 1; i < words.size(); ++i) answers_.push_back(words[i] == "y");
    } else if (verb == "fill") {
      std::string play;
      for (std::size_t i = 1; i < words.size(); ++i) play += (i > 1 ? "\t" : "") + words[i];
      plays_.push_back(play);
    } else if (verb == "hold") {
      plays_.push_back("hold");
    } else if (verb == "release") {
      released_ = std::vector<std::string>(words.begin() + 1, words.end());
      return;  // the command that opened the dialog replies when it is done
    } else if (verb == "command") {
      main_->OnCommand(std::stoi(arg(1)));
      Settle();
    } else if (verb == "rows") {
      BrowserWindow* list = arg(1) == "orders" ? static_cast<BrowserWindow*>(main_->Orders())
                                               : main_->Customers();
      Settle();
      for (int i = 1; i <= list->Data->PageRows; ++i) {
        const BrowserRow& row = list->Data->Row(i);
        if (row.Ref == 0) break;
        std::string text(row.Line(1).View());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        Reply("row\t" + text);
      }
    } else if (verb == "painted") {
      Settle();
      for (BrowserWindow* w : {static_cast<BrowserWindow*>(main_->Orders()),
                               static_cast<BrowserWindow*>(main_->Customers())}) {
        QImage shown = w->BackingStore().copy();
        bool pending = w->HasUpdatePending();
        w->InvalidateRect(nullptr, true);
        w->UpdateWindow();
        Reply("painted\t" + w->Title() + "\t" +
              (!pending && shown == w->BackingStore() ? "yes" : "no"));
      }
    } else if (verb == "wait-tick") {
      int seen = ticks_;
      WaitFor([&] { return ticks_ > seen; });
      Settle();
    } else if (verb == "lock" || verb == "unlock") {
      if (verb == "lock")
        LockFileblock(demo::CustomerFileblock);
      else
        UnlockFileblock(demo::CustomerFileblock);
      Reply("engine\t" + std::to_string(EngineError));
    } else if (verb == "blink") {
      int n = std::stoi(arg(1)), hold = std::stoi(arg(2)), gap = std::stoi(arg(3));
      for (int i = 0; i < n; ++i) {
        // As a program that waits for its lock: the other's read locks are short too.
        for (int tries = 0; tries < 400; ++tries) {
          LockFileblock(demo::CustomerFileblock);
          if (EngineOk || ErrorClass() != 2) break;
          QThread::msleep(5);
        }
        if (!EngineOk) Reply("engine\t" + std::to_string(EngineError));
        QThread::msleep(static_cast<unsigned long>(hold));
        UnlockFileblock(demo::CustomerFileblock);
        QThread::msleep(static_cast<unsigned long>(gap));
      }
    } else if (verb == "refresh" || verb == "refresh-for") {
      QElapsedTimer running;
      running.start();
      const int n = std::stoi(arg(1));
      for (int i = 0; verb == "refresh" ? i < n : running.elapsed() < n; ++i) {
        main_->Customers()->Refresh();
        main_->Orders()->Refresh();
        Settle();
      }
    } else if (verb == "screenshot") {
      Settle();
      QScreen* screen = QApplication::primaryScreen();
      bool saved = screen != nullptr && QApplication::platformName() == "xcb"
                       ? screen->grabWindow(0).save(QString::fromStdString(arg(1)), "PNG")
                       : gui::GrabToPng(*main_, arg(1));
      if (!saved) Reply("error\tscreenshot not written");
    } else if (verb == "quit") {
      Reply("bye");
      main_->close();
      return;
    } else {
      Reply("error\tunknown command " + verb);
    }
    Reply("ok");
  }

  // The posted commands and the paints that a command left waiting.
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  demo::MainWindow* main_ = nullptr;
  int mode_;
  std::deque<bool> answers_;
  std::deque<std::string> plays_;
  std::deque<std::string> queue_;
  std::string pending_;
  std::optional<std::vector<std::string>> released_;
  int depth_ = 0;
  int ticks_ = 0;
};

}  // namespace
}  // namespace tamblin::test

int main(int argc, char** argv) {
  using namespace tamblin;
  int mode = 0;
  int at[4] = {0, 0, 800, 600};
  std::string answers;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--mode") mode = std::atoi(argv[i + 1]);
    if (option == "--answers") answers = argv[i + 1];
    if (option == "--at") std::sscanf(argv[i + 1], "%d,%d,%d,%d", &at[0], &at[1], &at[2], &at[3]);
  }
  demo::InstallExitProcedures();
  int rc = 0;
  {
    gui::Application app(argc, argv, demo::ApplicationName);
    test::Driver driver(mode, answers);
    gui::SetModalScript(&driver);
    demo::WindowUserInterface ui;
    demo::SetUserInterface(&ui);
    {
      demo::MainWindow main;
      if (!main.Started()) demo::EndProgram(1);
      main.move(at[0], at[1]);
      main.resize(at[2], at[3]);
      driver.Attach(main);
      // Ready once the frame is on the screen and what that set off (the tiling, the lists'
      // sizes and first pages) is done: the tests' locks come after it.
      QTimer::singleShot(0, [&main] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000 &&
               (main.windowHandle() == nullptr || !main.windowHandle()->isExposed()))
          QApplication::processEvents(QEventLoop::AllEvents, 50);
        while (waited.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
        tamblin::test::Reply("ready");
      });
      rc = app.Run(main);
    }
    platform::RunTerminationChain();
    demo::SetUserInterface(nullptr);
    gui::SetModalScript(nullptr);
  }
  return rc;
}
