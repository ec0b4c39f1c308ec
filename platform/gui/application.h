// The application object: the Qt application under the program's name, and the message loop
// that runs the main window.
#pragma once

#include <memory>
#include <string_view>

class QApplication;

namespace tamblin::gui {

class MdiFrame;

class Application {
 public:
  // argc and argv must outlive the object (Qt keeps them).
  Application(int& argc, char** argv, std::string_view name);
  ~Application();

  // Sets the frame up, shows it, and runs the message loop until it closes (or Quit).
  int Run(MdiFrame& mainWindow);
  static void Quit(int code = 0);
  // Handles the messages waiting now (for a progress report, or a test).
  static void ProcessPendingMessages();
  // Makes SIGINT, SIGTERM and SIGHUP end the message loop as closing the main window does,
  // so that the program shuts down in order (its files closed) instead of dying.
  void QuitOnTerminationSignals();

 private:
  std::unique_ptr<QApplication> app_;
};

// For tests and tools without an Application: makes sure a Qt application exists, headless
// (offscreen) unless a platform is chosen in QT_QPA_PLATFORM. It lives until the process ends.
void EnsureApplication();

}  // namespace tamblin::gui
