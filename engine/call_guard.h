// The call guard framing every public operation, the engine state it tests, the process-wide
// engine lock it holds from the entry check to the exit step, and the engine's own ways of
// setting and keeping the status. Internal: not installed.
#pragma once

#include <cstdint>

#include "engine/error_codes.h"
#include "engine/status.h"
#include "engine/types.h"

namespace tamblin {

// Keeps the status of a failure (or of a finished step) while cleanup runs: when the guard
// goes, the status it kept is back, whatever the cleanup calls set. `Cleared` starts the
// cleanup from a clear status, for cleanup steps that stop at the first failure. Drop() keeps
// what happened since instead: a failure of the cleanup itself that must be reported.
class KeepStatus {
 public:
  enum Start { AsItIs, Cleared };
  explicit KeepStatus(Start start = AsItIs) {
    SaveStatus(saved_);
    if (start == Cleared) ClearStatus();
  }
  KeepStatus(const KeepStatus&) = delete;
  KeepStatus& operator=(const KeepStatus&) = delete;
  ~KeepStatus() {
    if (keep_) RestoreStatus(saved_);
  }
  void Drop() { keep_ = false; }
  // Drops the kept status when the cleanup failed, so that its failure is the one reported.
  void DropIfFailed() {
    if (!EngineOk) keep_ = false;
  }

 private:
  SavedStatus saved_{};
  bool keep_ = true;
};

// Runs a cleanup step under a KeepStatus.
template <typename F>
void KeepingStatus(F&& cleanup, KeepStatus::Start start = KeepStatus::AsItIs) {
  KeepStatus keep(start);
  cleanup();
}
// EngineOk := false; EngineError := code. The engine names its codes; the second form is for
// a code that arrives as a number (read from a file or a script).
void SetError(ErrorCode code);
void SetError(std::int16_t code);
// EngineError as a code, for passing a failure on.
inline ErrorCode CurrentError() { return static_cast<ErrorCode>(EngineError); }

// Engine state, one for the process; read and changed only while the engine lock is held.
struct EngineState {
  bool EngineInitialised = false;
  bool RecursionCheck = false;
  std::uint8_t NetModeInEffect = 0;
  bool CommitAvailable = true;
};
extern EngineState Engine;

// What the guard keeps for the calls of one thread.
struct CallState {
  bool CallInProgress = false;  // set only while RecursionCheck is on
};
extern thread_local constinit CallState ThisThread;

// Request mask bits of EnterCall.
enum RequestBits : std::uint16_t {
  ReqKeyNumber = 0x00FF,
  ReqChanges = 0x0100,
  ReqReads = 0x0200,
  ReqKeyCheck = 0x0400,
  ReqWrites = 0x0800,
};

// The entry check. Operations that concern no Fileblock pass NoFileblock to the first form.
// Operations on a Fileblock use the second, which refuses NoFileblock (it names no record to
// work on) and takes the full 16-bit key number, since a number of 256 or more cannot name an
// index even though only its low byte fits into the mask. Both take the engine lock first,
// whatever the check answers; LeaveCall releases it, so every EnterCall has its LeaveCall.
void EnterCall(Fileblock fb, std::uint16_t mask);
void EnterCall(Fileblock fb, std::uint16_t mask, KeyNumber key);
void LeaveCall(Fileblock fb);

// The engine lock: one for the process, so that calls from several threads run one after
// another. A thread that holds it may take it again (a hook of the rebuild or of a caller
// that calls the engine from inside a call); it is free again when every take is given back.
void LockEngine();
void UnlockEngine();
// Takes the engine lock for a scope: the operations that run no guard of their own
// (start-up, shut-down, the rebuild, the variable-record work buffer).
class EngineLock {
 public:
  EngineLock() { LockEngine(); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  ~EngineLock() { UnlockEngine(); }
};
// How many takes of the engine lock this thread holds (0: none).
int EngineLockDepth();

}  // namespace tamblin
