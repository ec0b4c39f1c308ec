#include "engine/record_spans.h"

#include "engine/fileblock.h"
#include "engine/records.h"
#include "engine/call_guard.h"

namespace tamblin {

namespace {

// Whether the buffer has the record length; refuses it (10510) when not. The guard runs
// first, so that a handle that is no open Fileblock is reported as such and never read.
bool FitsRecord(Fileblock fb, std::size_t length) {
  EnterCall(fb, 0, 0);
  if (EngineOk && length != static_cast<std::size_t>(fb->RecordLength())) SetError(RecordBufferLength);
  bool fits = EngineOk;
  LeaveCall(fb);
  return fits;
}

}  // namespace

void GetRecord(Fileblock fb, RecordRef ref, std::span<std::byte> buffer, bool noLockCheck) {
  if (FitsRecord(fb, buffer.size())) GetRecord(fb, ref, static_cast<void*>(buffer.data()), noLockCheck);
}

void PutRecord(Fileblock fb, RecordRef ref, std::span<const std::byte> buffer, bool noLockCheck) {
  if (FitsRecord(fb, buffer.size()))
    PutRecord(fb, ref, static_cast<const void*>(buffer.data()), noLockCheck);
}

void AddRecord(Fileblock fb, RecordRef& ref, std::span<const std::byte> buffer) {
  if (FitsRecord(fb, buffer.size())) AddRecord(fb, ref, static_cast<const void*>(buffer.data()));
}

}  // namespace tamblin
