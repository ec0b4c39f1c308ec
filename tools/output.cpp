#include "tools/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "tools/cli.h"

namespace tamblin::tool {

namespace {

// Standard output through stdio, remembering the system's reason for the first write that
// failed at the moment it fails (a later flush finds the buffer dropped and says nothing).
// After a failure nothing more is written: what follows a gap would read as whole.
class CheckedStdout final : public std::streambuf {
 public:
  bool Failed() const { return failed_ || std::ferror(stdout) != 0; }
  int Reason() const { return reason_; }
  // Flushes and closes stdout; false if that or any write before failed.
  bool Close() {
    Note(std::fflush(stdout) == 0);
    bool failed = Failed();
    Note(std::fclose(stdout) == 0);
    return !failed && !failed_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return Put(&ch, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override { return Put(s, n) ? n : 0; }
  int sync() override { return Note(std::fflush(stdout) == 0) ? 0 : -1; }

 private:
  bool Put(const char* s, std::streamsize n) {
    if (failed_) return false;
    errno = 0;
    return Note(std::fwrite(s, 1, static_cast<std::size_t>(n), stdout) == static_cast<std::size_t>(n));
  }
  bool Note(bool ok) {
    if (!ok && !failed_) {
      failed_ = true;
      reason_ = errno;
    }
    return ok;
  }

  bool failed_ = false;
  int reason_ = 0;
};

CheckedStdout& Buffer() {
  static CheckedStdout buffer;
  return buffer;
}

}  // namespace

std::ostream& Out() {
  static std::ostream out(&Buffer());
  return out;
}

bool OutputFailed() { return !Out().good() || Buffer().Failed(); }

int FinishOutput(int status) {
  Out().flush();
  if (Buffer().Close() && Out().good()) return status;
  int reason = Buffer().Reason();
  std::cerr << "fbtool: standard output: " << (reason != 0 ? std::strerror(reason) : "a write failed")
            << " (the output is incomplete)\n";
  std::cerr.flush();
  return ExitFailure;
}

}  // namespace tamblin::tool
