// The demo program: customers and their orders in two list windows of an MDI frame.
#include <cstdio>
#include <cstdlib>

#include "demo/main_window.h"
#include "demo/program_end.h"
#include "demo/window_user_interface.h"
#include "platform/gui/application.h"
#include "platform/termination.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tamblin::demo;
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "tamblin-demo: no display. Run it on a desktop, under a virtual X server "
                 "(xvfb-run tamblin-demo), or headless with QT_QPA_PLATFORM=offscreen.\n");
    return 1;
  }
  InstallExitProcedures();
  int rc = 0;
  {
    tamblin::gui::Application app(argc, argv, ApplicationName);
    app.QuitOnTerminationSignals();
    WindowUserInterface ui;
    SetUserInterface(&ui);
    {
      MainWindow main;
      if (!main.Started()) EndProgram(1);
      rc = app.Run(main);
    }
    // The exit procedures run while the message boxes can still be shown.
    tamblin::platform::RunTerminationChain();
    SetUserInterface(nullptr);
  }
  return rc;
}
