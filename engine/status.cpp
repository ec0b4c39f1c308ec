#include "engine/status.h"

#include "engine/fileblock.h"

namespace tamblin {

bool EngineOk = true;
std::int16_t EngineError = 0;
std::uint16_t DosError = 0;
std::uint16_t DosFunction = 0;
EngineState Engine;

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

void SetError(ErrorCode code) {
  EngineOk = false;
  EngineError = code;
}

void SetError(std::int16_t code) { SetError(static_cast<ErrorCode>(code)); }

namespace {

void Enter(Fileblock fb, std::uint16_t mask, KeyNumber key, bool needsFileblock) {
  ClearStatus();
  if (!Engine.EngineInitialised) return SetError(NotInitialised);
  if (Engine.CallInProgress) return SetError(RecursiveCall);
  if (fb == nullptr || (needsFileblock && fb == NoFileblock)) return SetError(InvalidFileblock);
  if (fb != NoFileblock) {
    // Only a pointer found among the open Fileblocks is ever read through.
    if (!IsOpenFileblock(fb) || !HasSignature(fb)) return SetError(InvalidFileblock);
    if ((mask & ReqWrites) && fb->ReadOnly) return SetError(ReadOnlyFileblock);
    // What a failed repair left is not known: no change may build on it.
    if ((mask & ReqWrites) && fb->RepairOwed) return SetError(NotRepaired);
    if ((mask & ReqKeyCheck) && (key == 0 || key > 255 || key > fb->IndexCount))
      return SetError(InvalidKeyNumber);
  }
  if (Engine.RecursionCheck && EngineOk) Engine.CallInProgress = true;
}

}  // namespace

void EnterCall(Fileblock fb, std::uint16_t mask) { Enter(fb, mask, mask & ReqKeyNumber, false); }

void EnterCall(Fileblock fb, std::uint16_t mask, KeyNumber key) { Enter(fb, mask, key, true); }

void LeaveCall(Fileblock fb) {
  if (!Engine.EngineInitialised) return;
  if (EngineError == InvalidFileblock) return;
  Engine.CallInProgress = false;
  if (fb != NoFileblock && fb != nullptr && EngineError == UndefinedAccessError && IsOpenFileblock(fb) &&
      fb->ReadOnly) {
    EngineError = ReadOnlyAccessRefused;
    EngineOk = false;
  }
}

std::uint16_t ErrorClassOf(std::int16_t code) {
  if (code == 0) return 0;
  if (code == FileNotFound || (code >= NoMatchingKey && code <= NotFoundLast) || code == DataFileNotFound ||
      code == BatchRolledBack)
    return 1;
  switch (code) {
    case InvalidPathName: case ReadOnlyFileblock: case DriveNotReady: case TooManyAccesses: case LockFailed: case ReadLockFailed:
    case RecordLockFailed: case LockPrevents: case ReadOnlyAccessRefused: case LockPreventsWrite:
      return 2;
    default: break;
  }
  if (code >= AddRecordRestored && code <= SaveModeRestoredLast) return 3;
  return 4;
}

std::uint16_t ErrorClass() { return ErrorClassOf(EngineError); }

}  // namespace tamblin
