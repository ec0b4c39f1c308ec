#include "platform/gui/application.h"

#include <QApplication>

#include "platform/gui/mdi_frame.h"

namespace tamblin::gui {

Application::Application(int& argc, char** argv, std::string_view name)
    : app_(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setApplicationName(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

Application::~Application() = default;

int Application::Run(MdiFrame& mainWindow) {
  mainWindow.SetupWindow();
  mainWindow.show();
  return QApplication::exec();
}

void Application::Quit(int code) { QApplication::exit(code); }

void Application::ProcessPendingMessages() { QApplication::processEvents(); }

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tamblin";
  static char* argv[] = {name, nullptr};
  // Never deleted: Qt's objects may be destroyed at exit after it otherwise.
  new QApplication(argc, argv);
}

}  // namespace tamblin::gui
