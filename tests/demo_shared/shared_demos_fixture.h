// Demos as separate processes on one folder, each driven through its standard input by the
// scripted demo (demo_driver.cpp), under one virtual X server (Xvfb) when there is one and
// on Qt's offscreen platform otherwise.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tamblin::test {

// One demo process. Its replies are read line by line; a line that does not come within a
// generous bound fails the test instead of hanging it.
class DemoProcess {
 public:
  // `mode`: 0 single user, 1 Novell, 2 MS-Net; `answers`: y or n for the first questions;
  // `at`: the frame's place and size on the screen, "X,Y,W,H".
  DemoProcess(const std::filesystem::path& dir, int mode, const std::string& answers,
              const std::string& at);
  ~DemoProcess();
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;

  // The lines until "ready": what the start showed.
  std::vector<std::string> WaitReady();
  void Send(const std::string& line);
  // The lines of the reply up to its "ok" (or to the end of the output).
  std::vector<std::string> Reply();
  std::vector<std::string> Run(const std::string& line) {
    Send(line);
    return Reply();
  }
  // The text of the list's rows ("rows customers").
  std::vector<std::string> Rows(const std::string& list = "customers");
  // Every line up to the end of the output, and the exit status.
  std::vector<std::string> RestUntilEnd();
  int Wait();

 private:
  bool ReadLine(std::string& line);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  bool ended_ = false;
};

// "box CAPTION TEXT" lines as "CAPTION: TEXT", the rest dropped.
std::vector<std::string> Boxes(const std::vector<std::string>& lines);

class SharedDemos : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Starts a demo on the test's folder, left or right half of the screen, and waits until
  // its windows are up; what it said on the way is in `started_`.
  DemoProcess& StartDemo(int mode, const std::string& answers = "", bool right = false);

  std::filesystem::path dir_;
  std::vector<std::unique_ptr<DemoProcess>> demos_;
  std::vector<std::string> started_;
};

}  // namespace tamblin::test
