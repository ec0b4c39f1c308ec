// fbview: shows the indexes of a Fileblock in a browser window, read-only.
//
//   fbview NAME [--index K] [--screenshot FILE.png]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/fileblock.h"
#include "platform/gui/application.h"
#include "platform/gui/posted_call.h"
#include "platform/gui/screenshot.h"
#include "platform/heap.h"
#include "platform/termination.h"
#include "tamblin.h"
#include "tools/cli.h"
#include "tools/fbview/fileblock_view.h"
#include "tools/fbview/viewed_fileblock.h"
#include "tools/fbview/viewer_frame.h"

namespace {

using namespace tamblin;

// Goes to stdout for --help and to stderr when no NAME is given. The key bindings and exit
// statuses described here are carried out elsewhere, so a change to either has to be repeated in
// this text.
constexpr const char* Usage =
    "usage: fbview NAME [--index K] [--screenshot FILE.png]\n"
    "       fbview --version\n"
    "\n"
    "Shows index K (default 1) of the Fileblock NAME (NAME.DAT and NAME.IX) in a scrolling\n"
    "list, one row per entry: the record reference, the key as text and in hex, and the\n"
    "record's bytes; the pane below shows the whole current record in hex and as text.\n"
    "The Fileblock is opened read-only; nothing is written. One that was not closed cleanly\n"
    "is shown from a temporary copy.\n"
    "\n"
    "Keys: Up/Down, Page Up/Page Down, Ctrl+Home/Ctrl+End (first/last page),\n"
    "Home/End and Left/Right (horizontal). Typing finds the first key starting with what\n"
    "was typed (characters typed within a second make one prefix); Ctrl+F asks for a key\n"
    "as text or in hex; Ctrl+C copies the current row (reference, key as text and in hex,\n"
    "record in hex, separated by tabs); + reloads. The Index menu switches between the\n"
    "Fileblock's indexes. The scroll thumb jumps where it is dropped.\n"
    "\n"
    "  --index K           the index to show first (1..number of indexes)\n"
    "  --screenshot FILE   save a PNG of the window once it is shown, then quit\n"
    "\n"
    "Options may be written --index K or --index=K. Without a display, run it under a\n"
    "virtual X server (xvfb-run fbview NAME) or with QT_QPA_PLATFORM=offscreen and\n"
    "--screenshot.\n"
    "\n"
    "Exit status: 0 success; 1 the Fileblock cannot be shown (one line on stderr names the\n"
    "file and the cause) or an error occurred while browsing; 2 bad usage.\n";

// 16,777,216 bytes, handed to StartEngine before the Fileblock is opened.
constexpr std::int64_t PageBufferBytes = 16 * 1024 * 1024;

// Returns the status as well as printing the line, so that a caller can report and set its result
// in one statement.
int Failure(const std::string& text) {
  std::fprintf(stderr, "fbview: %s\n", text.c_str());
  return tool::ExitFailure;
}

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "fbview: %s (see fbview --help)\n", reason.c_str());
  return tool::ExitUsage;
}

// Run asks this before it starts the engine or the application, so a missing display ends in one
// readable line. A variable that is set but empty counts as missing. Any value of QT_QPA_PLATFORM
// is accepted without a look at DISPLAY, since a platform such as offscreen needs none.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
}

// Index is a long because strtol fills it. It is checked twice before ShowFrame narrows it to a
// KeyNumber: against MaxIndexes while parsing, and against the Fileblock's own count once that is
// open.
struct ViewerOptions {
  std::string Name;
  long Index = 1;
  std::string Screenshot;  // "" for none
};

// The options, or the exit status of bad usage, of help and of the version.
std::optional<int> ParseViewerOptions(int argc, char** argv, ViewerOptions& options) {
  tool::ParsedArguments parsed;
  std::string error;
  if (!tool::ParseArguments(tool::Arguments(argv + 1, argv + argc), {"index", "screenshot"}, {"version"},
                            parsed, error))
    return UsageError(error);
  // Help and version are answered before the operands are counted, so neither needs a NAME.
  if (parsed.Help) {
    std::fputs(Usage, stdout);
    return tool::ExitOk;
  }
  if (parsed.Has("version")) {
    std::printf("fbview %s\n", TAMBLIN_VERSION);
    return tool::ExitOk;
  }
  if (parsed.Operands.empty()) {
    std::fputs(Usage, stderr);
    return tool::ExitUsage;
  }
  if (parsed.Operands.size() > 1) return UsageError("one Fileblock at a time");
  options.Name = std::string(parsed.Operands[0]);
  if (auto value = parsed.Last("index")) {
    char* end = nullptr;
    // strtol stops at the first character that is no digit, so "2x" leaves end at the x and is
    // refused. A number too large for a long comes back as the largest or smallest long and fails
    // the range test.
    options.Index = std::strtol(value->c_str(), &end, 10);
    if (value->empty() || *end != 0 || options.Index < 1 || options.Index > MaxIndexes) {
      std::fprintf(stderr, "fbview: --index wants a number from 1 to %d, not '%s'\n", MaxIndexes,
                   value->c_str());
      return tool::ExitUsage;
    }
  }
  // A picture is named in full, as it is written where it was asked for.
  if (auto value = parsed.Last("screenshot")) options.Screenshot = std::filesystem::absolute(*value).string();
  return std::nullopt;
}

// The frame over the open Fileblock until the user (or the screenshot) ends it; the exit status.
int ShowFrame(int argc, char** argv, viewer::ViewedFileblock& fileblock, const ViewerOptions& options) {
  // The application has to exist before any window and outlive them all. As locals are destroyed
  // in reverse order, the frame goes first.
  gui::Application app(argc, argv, "fbview");
  app.QuitOnTerminationSignals();
  viewer::ViewerFrame frame(fileblock, static_cast<KeyNumber>(options.Index));
  viewer::FileblockView* view = frame.View();
  if (view == nullptr) return Failure(options.Name + ": not enough memory for the list");
  frame.resize(1000, 700);
  int rc = tool::ExitOk;
  if (!options.Screenshot.empty()) {
    // Once the window has been shown and painted.
    gui::PostCall(&frame, [&] {
      // The second post, made from inside the first, puts the picture behind the work queued by
      // then. The lambdas hold rc, frame and options by reference, which is valid because the loop
      // that runs them ends within this function.
      gui::PostCall(&frame, [&] {
        if (!gui::GrabToPng(frame, options.Screenshot)) {
          std::fprintf(stderr, "fbview: could not write %s\n", options.Screenshot.c_str());
          rc = tool::ExitFailure;
        }
        // Quits even when the picture could not be written; otherwise a run without a user would
        // never end. The failure is kept in rc.
        gui::Application::Quit(0);
      });
    });
  }
  int loop = app.Run(frame);
  // A failed screenshot is not overwritten by the loop's own result, which is 0 after Quit(0).
  if (rc == tool::ExitOk) rc = loop;
  // ReportError sets LastError and a later success does not reset it there, so one error while
  // browsing makes the exit status 1 even if the list recovered.
  if (view->LastError != 0) rc = tool::ExitFailure;
  return rc;
}

// Up to StartEngine a failure returns at once, as there is nothing to undo. After it every outcome
// only sets rc and falls through to the closing steps at the end.
int Run(int argc, char** argv) {
  ViewerOptions options;
  if (auto stop = ParseViewerOptions(argc, argv, options)) return *stop;
  const std::string& name = options.Name;
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "fbview: no display. Run it under a virtual X server (xvfb-run fbview %s) "
                 "or headless: QT_QPA_PLATFORM=offscreen fbview %s --screenshot FILE.png\n",
                 name.c_str(), name.c_str());
    return tool::ExitFailure;
  }

  if (!tool::StartEngine(PageBufferBytes)) return tool::ExitFailure;
  viewer::ViewedFileblock fileblock;
  int rc = tool::ExitOk;
  if (!fileblock.Open(name)) {
    rc = Failure(fileblock.Problem());
  } else if (int indexes = fileblock.Handle()->IndexCount; options.Index > indexes) {
    // Index is at least 1, so a Fileblock without indexes always lands here, even with the
    // default. Asking for index 3 of 2 gives "no index 3 (the Fileblock has 2)".
    rc = Failure(name + ": " + (indexes == 0 ? "the Fileblock has no index"
                                             : "no index " + std::to_string(options.Index) +
                                                   " (the Fileblock has " + std::to_string(indexes) + ")"));
  } else {
    rc = ShowFrame(argc, argv, fileblock, options);
  }
  // Closed by hand because the destructor of this local runs only at the return, when ExitEngine
  // has already been called. This is reached after a failed Open too.
  fileblock.Close();
  ExitEngine();
  return rc;
}

}  // namespace

// Run returns instead of exiting, so the frame, the application and the ViewedFileblock are
// already destroyed when the termination chain starts.
int main(int argc, char** argv) {
  int status = Run(argc, argv);
  tamblin::platform::RunTerminationChain();
  return status;
}
