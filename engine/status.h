// The engine-wide status of the last call, the engine state, the call guard framing every
// public operation, and the classes of error codes.
#pragma once

#include <cstdint>

#include "engine/error_codes.h"
#include "engine/types.h"

namespace tamblin {

// Status of the last operation.
extern bool EngineOk;
extern std::int16_t EngineError;
extern std::uint16_t DosError;     // first operating-system error since ClearStatus
extern std::uint16_t DosFunction;  // function code of the system call being made

struct SavedStatus {
  bool EngineOk;
  std::int16_t EngineError;
  std::uint16_t DosError;
  std::uint16_t DosFunction;
};

void ClearStatus();
void SaveStatus(SavedStatus& saved);
void RestoreStatus(const SavedStatus& saved);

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

// Engine state.
struct EngineState {
  bool EngineInitialised = false;
  bool CallInProgress = false;
  bool RecursionCheck = false;
  std::uint8_t NetModeInEffect = 0;
  bool CommitAvailable = true;
};
extern EngineState Engine;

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
// index even though only its low byte fits into the mask.
void EnterCall(Fileblock fb, std::uint16_t mask);
void EnterCall(Fileblock fb, std::uint16_t mask, KeyNumber key);
void LeaveCall(Fileblock fb);

// 0 no error, 1 not found, 2 retry may help, 3 save mode restored, 4 other.
std::uint16_t ErrorClass();
std::uint16_t ErrorClassOf(std::int16_t code);

}  // namespace tamblin
