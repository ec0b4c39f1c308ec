#include "platform/gui/application.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/gui/mdi_frame.h"

namespace tamblin::gui {

Application::Application(int& argc, char** argv, std::string_view name)
    : app_(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setApplicationName(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

Application::~Application() = default;

int Application::Run(MdiFrame& mainWindow) {
  mainWindow.SetupWindow();
  // A main window nobody sized takes most of the screen, as a new main window did.
  if (!mainWindow.testAttribute(Qt::WA_Resized)) {
    if (QScreen* screen = mainWindow.screen()) {
      QRect area = screen->availableGeometry();
      mainWindow.resize(area.width() * 4 / 5, area.height() * 4 / 5);
      mainWindow.move(area.x() + area.width() / 10, area.y() + area.height() / 10);
    }
  }
  mainWindow.show();
  return QApplication::exec();
}

void Application::Quit(int code) { QApplication::exit(code); }

namespace {

int gSignalPipe[2] = {-1, -1};

// Only writes a byte: whatever else must happen runs in the message loop.
void NoteSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

void Application::QuitOnTerminationSignals() {
  if (gSignalPipe[0] >= 0 || ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, app_.get());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char byte = 0;
    while (::read(gSignalPipe[0], &byte, 1) > 0) {
    }
    QApplication::exit(0);
  });
  struct sigaction action = {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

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
