// The SIGBUS guard of mapped reads.
//
// The handler is installed once and stays. While a guarded copy runs, a SIGBUS jumps back out
// of the copy; at any other time the handler puts the previous disposition back and returns,
// so the faulting access happens again and meets whatever the program had installed before
// (by default, termination), as if this handler did not exist. A SIGBUS is delivered to the
// thread that faulted, so the jump target is per thread; the handler is installed under the
// engine lock, and whether it is in place is atomic, since a fault outside a guarded copy in
// any thread takes it out again. SA_NODEFER keeps SIGBUS unblocked after the
// jump, so sigsetjmp need not save the signal mask (no system call per copy).
#include "platform/guarded_copy.h"

#include <csetjmp>
#include <atomic>
#include <csignal>
#include <cstring>

namespace tamblin::platform {
namespace {

thread_local sigjmp_buf* tCopyJump = nullptr;
struct sigaction gPrevious;
std::atomic<bool> gInstalled = false;

void OnBusError(int, siginfo_t*, void*) {
  if (sigjmp_buf* jump = tCopyJump) {
    tCopyJump = nullptr;
    siglongjmp(*jump, 1);
  }
  sigaction(SIGBUS, &gPrevious, nullptr);
  gInstalled = false;
}

}  // namespace

bool PrepareGuardedCopies() {
  // Checked at every mapping: a program that installed its own handler since then gets ours
  // in front of it again (and keeps its own for every fault outside a guarded copy).
  struct sigaction current;
  if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
  if (gInstalled && (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError)
    return true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &gPrevious) != 0) return false;
  gInstalled = true;
  return true;
}

bool GuardedVisit(const std::uint8_t* bytes, void (*visit)(const std::uint8_t*, void*),
                  void* context) {
  if (!gInstalled) return false;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  tCopyJump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  visit(bytes, context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tCopyJump = nullptr;
  return true;
}

bool GuardedCopy(void* to, const void* from, std::size_t n) {
  struct Copy {
    void* To;
    std::size_t Count;
  } copy{to, n};
  return GuardedVisit(
      static_cast<const std::uint8_t*>(from),
      [](const std::uint8_t* bytes, void* context) {
        auto* c = static_cast<Copy*>(context);
        std::memcpy(c->To, bytes, c->Count);
      },
      &copy);
}

}  // namespace tamblin::platform
