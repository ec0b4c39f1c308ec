/*
 * Keeps a call's outcome in four thread-local values that are cleared, saved and restored
 * together, and sorts error codes into classes. The tests run in a fixed order, so a code gets the
 * first class that matches, and 4 when none does.
 */
#include "engine/status.h"

namespace tamblin {

thread_local constinit bool EngineOk = true;
thread_local constinit std::int16_t EngineError = 0;
thread_local constinit std::uint16_t DosError = 0;
thread_local constinit std::uint16_t DosFunction = 0;

void ClearStatus() {
  EngineOk = true;
  EngineError = 0;
  DosError = 0;
  DosFunction = 0;
}

void SaveStatus(SavedStatus& saved) { saved = {EngineOk, EngineError, DosError, DosFunction}; }

void RestoreStatus(const SavedStatus& saved) {
  EngineOk = saved.EngineOk;
  EngineError = saved.EngineError;
  DosError = saved.DosError;
  DosFunction = saved.DosFunction;
}

std::uint16_t ErrorClassOf(std::int16_t code) {
  if (code == 0) return 0;
  if (code == FileNotFound || (code >= NoMatchingKey && code <= NotFoundLast) || code == DataFileNotFound) return 1;
  switch (code) {
    case InvalidPathName: case ReadOnlyFileblock: case DriveNotReady: case TooManyAccesses: case LockFailed: case ReadLockFailed:
    case RecordLockFailed: case LockPrevents: case ReadOnlyAccessRefused: case LockPreventsWrite:
      return 2;
    default: break;
  }
  if (code >= AddRecordRestored && code <= SaveModeRestoredLast) return 3;
  return 4;
}

// Looks at EngineError alone: a failure that set only EngineOk would read as class 0.
std::uint16_t ErrorClass() { return ErrorClassOf(EngineError); }

}  // namespace tamblin
