/*
 * Forks a child that runs the body with a pipe as its output stream; the parent drains the pipe to
 * its end and only then reaps the child with wait4, for its exit status and peak memory. A failed
 * pipe, fork, wait4 or child is described in Why, with Succeeded left false.
 */
#include "bench/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamblin::bench {

ChildOutcome RunInChild(const std::function<int(std::FILE* out)>& body) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) {
    outcome.Why = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  // Text still buffered here would be copied by fork and printed a second time when the child
  // flushes.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) {
    outcome.Why = std::string("fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::FILE* out = ::fdopen(fds[1], "w");
    int status = out ? body(out) : 2;
    if (out) std::fclose(out);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  }
  ::close(fds[1]);
  char buffer[4096];
  // Reading must come before wait4: a child blocked on a full pipe would not exit.
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.Output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      outcome.Why = std::string("wait4: ") + std::strerror(errno);
      return outcome;
    }
  }
  outcome.MaxRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    outcome.Succeeded = WEXITSTATUS(status) == 0;
    if (!outcome.Succeeded) outcome.Why = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    outcome.Why = std::string("killed by signal ") + std::to_string(WTERMSIG(status));
  }
  return outcome;
}

}  // namespace tamblin::bench
