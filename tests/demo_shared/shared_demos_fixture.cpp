/*
 * Runs demo programs as child processes for the tests and talks to them in lines of text over a
 * pair of pipes. The suite set-up settles the display once, and demos forked later inherit that
 * choice. Each test gets its own folder, which is the working directory of its demos, so they meet
 * on the same files. Commands go out through Send, and replies come back through ReadLine, on
 * which the other reading methods are built.
 */
#include "shared_demos_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tamblin::test {

namespace fs = std::filesystem;

namespace {

// Longest wait for one line of a reply: a refresh tick comes every 10 s; anything far beyond
// that means the demo hangs.
constexpr int LineWaitMs = 60000;

pid_t gXvfb = -1;
std::string gDisplay;  // ":N", or empty for the offscreen platform

// Starts Xvfb on a display it chooses itself; false when there is none to start.
bool StartXvfb() {
  // Plain pipe() on purpose: Xvfb must inherit the write end across exec, since it reports its
  // display number there.
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed on its time-out takes it along
    ::close(fds[0]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return false;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  // Nothing arrives when Xvfb is not installed: the child exits with 127, its write end closes and
  // read() returns 0. A reply of "7" and a newline instead gives display ":7".
  if (number.empty()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return false;
  }
  gXvfb = pid;
  gDisplay = ":" + number;
  return true;
}

}  // namespace

DemoProcess::DemoProcess(const fs::path& dir, int mode, const std::string& answers,
                         const std::string& at) {
  int in[2], out[2];
  // Without O_CLOEXEC a demo started later would inherit the write end of this one's input, and
  // closing in_ would no longer signal the end of input. The dup2 copies in the child stay open
  // across exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipes";
    return;
  }
  static int count = 0;
  std::string log = (dir / ("demo-" + std::to_string(++count) + ".log")).string();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (gDisplay.empty()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::setenv("DISPLAY", gDisplay.c_str(), 1);
    }
    std::string modeText = std::to_string(mode);
    ::execl(DEMO_DRIVER_PATH, DEMO_DRIVER_PATH, "--mode", modeText.c_str(), "--answers",
            answers.empty() ? "-" : answers.c_str(), "--at", at.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

DemoProcess::~DemoProcess() {
  if (in_ >= 0) ::close(in_);  // the end of its input closes the demo
  // Output is drained before waiting, because a demo blocked on a full pipe would never exit.
  if (pid_ > 0 && !ended_) {
    std::string line;
    while (ReadLine(line)) {
    }
    (void)Wait();
  }
  if (out_ >= 0) ::close(out_);
}

// One read may bring several lines or part of one; buffer_ keeps what is left for the next call.
// An unfinished last line is not delivered.
bool DemoProcess::ReadLine(std::string& line) {
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    // The limit applies to each wait for data, so a partial line starts it anew.
    int ready = ::poll(&p, 1, LineWaitMs);
    if (ready <= 0) {
      ADD_FAILURE() << "the demo (pid " << pid_ << ") did not answer";
      ::kill(pid_, SIGKILL);
      ::close(out_);
      out_ = -1;
      return false;
    }
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> DemoProcess::WaitReady() {
  std::vector<std::string> lines;
  std::string line;
  while (ReadLine(line) && line != "ready") lines.push_back(line);
  return lines;
}

// Does not wait for the answer. Each Send needs its own Reply before the next Run, or that Run
// returns the earlier command's lines.
void DemoProcess::Send(const std::string& line) {
  // A demo that has ended takes nothing more; what it said before tells why.
  std::string out = line + "\n";
  if (in_ >= 0) (void)!::write(in_, out.data(), out.size());
}

std::vector<std::string> DemoProcess::Reply() {
  std::vector<std::string> lines;
  std::string line;
  while (ReadLine(line) && line != "ok") lines.push_back(line);
  return lines;
}

std::vector<std::string> DemoProcess::Rows(const std::string& list) {
  std::vector<std::string> rows;
  for (const std::string& line : Run("rows " + list))
    if (line.rfind("row\t", 0) == 0) rows.push_back(line.substr(4));
  return rows;
}

std::vector<std::string> DemoProcess::RestUntilEnd() {
  std::vector<std::string> lines;
  std::string line;
  while (ReadLine(line)) lines.push_back(line);
  return lines;
}

// Blocks until the demo exits, so read its output to the end first. A demo killed by SIGKILL gives
// 128 + 9 = 137; a second call gives -1, as the process is already reaped.
int DemoProcess::Wait() {
  if (ended_ || pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ended_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Boxes(const std::vector<std::string>& lines) {
  std::vector<std::string> boxes;
  for (const std::string& line : lines) {
    if (line.rfind("box\t", 0) != 0) continue;
    std::string rest = line.substr(4);
    auto tab = rest.find('\t');
    boxes.push_back(rest.substr(0, tab) + ": " + rest.substr(tab + 1));
  }
  return boxes;
}

void SharedDemos::SetUpTestSuite() {
  ::signal(SIGPIPE, SIG_IGN);  // writing to a demo that ended is not the test's end
  if (gXvfb < 0 && !StartXvfb()) gDisplay.clear();
  std::cerr << "demos on " << (gDisplay.empty() ? "the offscreen platform" : "X display " + gDisplay)
            << "\n";
}

void SharedDemos::TearDownTestSuite() {
  if (gXvfb > 0) {
    ::kill(gXvfb, SIGTERM);
    ::waitpid(gXvfb, nullptr, 0);
    gXvfb = -1;
  }
}

void SharedDemos::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = fs::temp_directory_path() /
         ("tamblin-shared-" + std::to_string(::getpid()) + "-" + info->name());
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

void SharedDemos::TearDown() {
  // Ending the demos comes first: it completes their logs, and a demo that hangs here still counts
  // in HasFailure().
  demos_.clear();
  if (HasFailure()) {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream log(entry.path());
      std::cerr << "---- " << entry.path().filename() << "\n" << log.rdbuf() << "\n";
    }
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// The reference stays valid when more demos start, since the vector holds pointers. It also
// returns if the demo ends before "ready"; started_ then holds its last words, until the next
// start replaces them.
DemoProcess& SharedDemos::StartDemo(int mode, const std::string& answers, bool right) {
  demos_.push_back(std::make_unique<DemoProcess>(dir_, mode, answers,
                                                 right ? "800,0,800,600" : "0,0,800,600"));
  DemoProcess& demo = *demos_.back();
  started_ = demo.WaitReady();
  return demo;
}

}  // namespace tamblin::test
