// The status of the last call, kept per thread, and the classes of error codes.
//
// Each thread has its own status: a call answers in the thread that made it, and one thread's
// failure is never read by another.
#pragma once

#include <cstdint>

#include "engine/error_codes.h"

namespace tamblin {

// Status of the last operation of this thread.
extern thread_local constinit bool EngineOk;
extern thread_local constinit std::int16_t EngineError;
extern thread_local constinit std::uint16_t DosError;     // first operating-system error since ClearStatus
extern thread_local constinit std::uint16_t DosFunction;  // function code of the system call being made

struct SavedStatus {
  bool EngineOk;
  std::int16_t EngineError;
  std::uint16_t DosError;
  std::uint16_t DosFunction;
};

void ClearStatus();
void SaveStatus(SavedStatus& saved);
void RestoreStatus(const SavedStatus& saved);

// 0 no error, 1 not found, 2 retry may help, 3 save mode restored, 4 other.
std::uint16_t ErrorClass();
std::uint16_t ErrorClassOf(std::int16_t code);

}  // namespace tamblin
