// fbview: shows one index of a Fileblock in a browser window, read-only.
//
//   fbview NAME [--index K] [--rows N] [--screenshot FILE.png]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QTimer>

#include "browser/browser_data.h"
#include "engine/fileblock.h"
#include "platform/gui/application.h"
#include "platform/gui/mdi_frame.h"
#include "platform/gui/screenshot.h"
#include "platform/heap.h"
#include "tamblin.h"
#include "tools/fbview/fileblock_view.h"

namespace {

using namespace tamblin;

constexpr const char* Usage =
    "usage: fbview NAME [--index K] [--screenshot FILE.png]\n"
    "\n"
    "Shows index K (default 1) of the Fileblock NAME (NAME.DAT and NAME.IX) in a scrolling\n"
    "list, one row per entry: the record reference, the key as text and in hex, and the\n"
    "record's bytes. The Fileblock is opened read-only; nothing is written.\n"
    "\n"
    "Keys: Up/Down, Page Up/Page Down, Ctrl+Home/Ctrl+End (first/last page),\n"
    "Home/End and Left/Right (horizontal), a digit or letter jumps to the first key\n"
    "starting with it, + reloads. The scroll thumb jumps where it is dropped.\n"
    "\n"
    "  --index K           the index to show (1..number of indexes)\n"
    "  --screenshot FILE   save a PNG of the window once it is shown, then quit\n"
    "\n"
    "Without a display, run it under a virtual X server (xvfb-run fbview NAME) or with\n"
    "QT_QPA_PLATFORM=offscreen and --screenshot.\n";

constexpr int RowCapacity = 200;
constexpr std::size_t PageBufferBytes = 16u * 1024u * 1024u;

int Fail(const std::string& name, const std::string& text) {
  std::fprintf(stderr, "fbview: %s: %s\n", name.c_str(), text.c_str());
  return 1;
}

std::string EngineText() { return std::to_string(EngineError) + " " + ErrorMessage(EngineError); }

bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  std::string screenshot;
  long index = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if ((arg == "--index" || arg == "--screenshot") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--screenshot") {
        screenshot = value;
        continue;
      }
      char* end = nullptr;
      index = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != 0 || index < 1 || index > MaxIndexes) {
        std::fprintf(stderr, "fbview: --index wants a number from 1 to %d, not '%s'\n",
                     MaxIndexes, value.c_str());
        return 2;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "fbview: unknown option '%s' (see fbview --help)\n", arg.c_str());
      return 2;
    } else if (name.empty()) {
      name = arg;
    } else {
      std::fprintf(stderr, "fbview: one Fileblock at a time (see fbview --help)\n");
      return 2;
    }
  }
  if (name.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "fbview: no display. Run it under a virtual X server (xvfb-run fbview %s) "
                 "or headless: QT_QPA_PLATFORM=offscreen fbview %s --screenshot FILE.png\n",
                 name.c_str(), name.c_str());
    return 1;
  }

  std::size_t free = platform::HeapFree();
  auto keepFree = static_cast<std::int32_t>(
      free > PageBufferBytes + 0x7FFFFFFFu ? 0x7FFFFFFF
      : free > PageBufferBytes             ? free - PageBufferBytes
                                           : 0);
  InitEngine(SingleUser, keepFree, 0);
  if (!EngineOk) return Fail(name, "the engine could not start: " + EngineText());

  Fileblock fb = nullptr;
  OpenFileblock(fb, name, true, true, false, false);
  if (!EngineOk) {
    int rc = Fail(name, EngineText());
    ExitEngine();
    return rc;
  }
  int indexes = fb->IndexCount;
  if (index > indexes) {
    CloseFileblock(fb);
    ExitEngine();
    return Fail(name, indexes == 0 ? "the Fileblock has no index"
                                   : "no index " + std::to_string(index) + " (the Fileblock has " +
                                         std::to_string(indexes) + ")");
  }
  auto k = static_cast<KeyNumber>(index);
  std::int32_t keys = UsedKeys(fb, k);
  if (!EngineOk) {
    int rc = Fail(name, EngineText());
    CloseFileblock(fb);
    ExitEngine();
    return rc;
  }

  int rc = 0;
  {
    gui::Application app(argc, argv, "fbview");
    app.QuitOnTerminationSignals();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(fb->RecordLength()) + 4, 0);
    std::string title = name + " - index " + std::to_string(index);
    gui::MdiFrame frame("fbview - " + name,
                        {gui::MenuPopup("&Window", {gui::MenuCommand("&Cascade", gui::CmCascadeChildren),
                                                    gui::MenuCommand("&Tile", gui::CmTileChildren)})});
    auto* view = new viewer::FileblockView(title, fb->Section(k).KeyLength, record.data(),
                                           fb->RecordLength());
    BrowserData* data = BrowserData::Create(true, fb, 1, RowCapacity, k, KeyString(), KeyString(),
                                            record.data(), false);
    if (data == nullptr || !view->Connect(data, view->HeaderText(),
                                          std::to_string(keys) + " keys in index " +
                                              std::to_string(index) + " of " +
                                              std::to_string(indexes) + ", record length " +
                                              std::to_string(fb->RecordLength()) + ", read-only")) {
      delete view;
      CloseFileblock(fb);
      ExitEngine();
      return Fail(name, "not enough memory for the list");
    }
    frame.resize(1000, 640);
    frame.CreateChild(view);
    frame.Tile();  // one child: it fills the client area and keeps its caption
    view->GoToKey(KeyString(), 0);
    if (!screenshot.empty()) {
      QTimer::singleShot(300, [&] {
        if (!gui::GrabToPng(frame, screenshot)) {
          std::fprintf(stderr, "fbview: could not write %s\n", screenshot.c_str());
          rc = 1;
        }
        gui::Application::Quit(0);
      });
    }
    int loop = app.Run(frame);
    if (rc == 0) rc = loop;
    if (view->LastError != 0) rc = 1;
  }
  CloseFileblock(fb);
  ExitEngine();
  return rc;
}
