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

void SetError(std::int16_t code) {
  EngineOk = false;
  EngineError = code;
}

namespace {

void Enter(Fileblock fb, std::uint16_t mask, KeyNumber key, bool needsFileblock) {
  ClearStatus();
  if (!Engine.EngineInitialised) return SetError(10455);
  if (Engine.CallInProgress) return SetError(10446);
  if (fb == nullptr || (needsFileblock && fb == NoFileblock)) return SetError(10445);
  if (fb != NoFileblock) {
    // Only a pointer found among the open Fileblocks is ever read through.
    if (!IsOpenFileblock(fb) || !HasSignature(fb)) return SetError(10445);
    if ((mask & ReqWrites) && fb->ReadOnly) return SetError(10065);
    if ((mask & ReqKeyCheck) && (key == 0 || key > 255 || key > fb->IndexCount))
      return SetError(10164);
  }
  if (Engine.RecursionCheck && EngineOk) Engine.CallInProgress = true;
}

}  // namespace

void EnterCall(Fileblock fb, std::uint16_t mask) { Enter(fb, mask, mask & ReqKeyNumber, false); }

void EnterCall(Fileblock fb, std::uint16_t mask, KeyNumber key) { Enter(fb, mask, key, true); }

void LeaveCall(Fileblock fb) {
  if (!Engine.EngineInitialised) return;
  if (EngineError == 10445) return;
  Engine.CallInProgress = false;
  if (fb != NoFileblock && fb != nullptr && EngineError == 10140 && IsOpenFileblock(fb) &&
      fb->ReadOnly) {
    EngineError = 10397;
    EngineOk = false;
  }
}

std::uint16_t ErrorClassOf(std::int16_t code) {
  if (code == 0) return 0;
  if (code == 9903 || (code >= 10200 && code <= 10299) || code == 10410) return 1;
  switch (code) {
    case 9900: case 10065: case 10110: case 10306: case 10330: case 10332:
    case 10335: case 10355: case 10397: case 10399:
      return 2;
    default: break;
  }
  if (code >= 10001 && code <= 10009) return 3;
  return 4;
}

std::uint16_t ErrorClass() { return ErrorClassOf(EngineError); }

}  // namespace tamblin
