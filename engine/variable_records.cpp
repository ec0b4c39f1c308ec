#include "engine/variable_records.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/fileblock.h"
#include "engine/locks.h"
#include "engine/records.h"
#include "engine/call_guard.h"
#include "platform/heap.h"
#include "platform/termination.h"

namespace tamblin {

namespace {

platform::HeapBlock gWorkBuffer;  // its size is the WorkBuffer's size; 0 = no buffer

// Offsets from the end of a section slot.
constexpr std::int32_t DataLengthFromEnd = 6;
constexpr std::int32_t NextSectionFromEnd = 4;

// Refuses what GetRecord's guard would refuse, before the Fileblock record is read for its
// record length. NoFileblock names no data file and is refused too.
bool AcceptFileblock(Fileblock fb) {
  if (fb == NoFileblock) {
    ClearStatus();
    SetError(InvalidFileblock);
    return false;
  }
  EnterCall(fb, 0);
  bool ok = EngineOk;
  LeaveCall(fb);
  return ok;
}

// Follows the chain from ref; returns the bytes copied, or -1 after a failure.
std::int32_t ReadChain(Fileblock fb, RecordRef ref, std::uint8_t* out, std::uint16_t capacity) {
  const std::int32_t slotLength = fb->RecordLength();
  const std::int32_t slotCount = fb->Section(0).SlotCount;
  std::int32_t copied = 0;
  std::int32_t sections = 0;
  RecordRef next = ref;
  bool first = true;
  // A loop is found by remembering the slot reached after 1, 2, 4, 8, ... sections: within a
  // loop the chain comes back to the slot remembered last, after at most twice its length.
  RecordRef remembered = ref;
  std::int32_t sinceRemembered = 0, stretch = 1;
  do {
    // A link must name a slot of the data file, and a chain cannot have more sections than
    // the data file has slots: it loops.
    if (!first && (next < 1 || next > slotCount || sections == slotCount || next == remembered)) {
      SetError(ConsistencyEndangered);
      return -1;
    }
    if (!first && ++sinceRemembered == stretch) {
      remembered = next;
      sinceRemembered = 0;
      stretch *= 2;
    }
    GetRecord(fb, next, gWorkBuffer.Data(), true);
    if (!EngineOk) return -1;
    ++sections;
    const std::uint8_t* tail = gWorkBuffer.Bytes() + slotLength;
    std::int32_t dataLength = Get16(tail - DataLengthFromEnd);
    std::int32_t dataStart = first ? 0 : 1;
    // A length beyond the section's data bytes would copy its control fields and beyond.
    if (dataLength > slotLength - DataLengthFromEnd - dataStart) {
      SetError(ConsistencyEndangered);
      return -1;
    }
    std::int32_t n = std::min<std::int32_t>(dataLength, capacity - copied);
    if (n > 0) std::memcpy(out + copied, gWorkBuffer.Bytes() + dataStart, static_cast<std::size_t>(n));
    copied += n;
    next = Get32(tail - NextSectionFromEnd);
    first = false;
  } while (next != 0 && copied != capacity);
  return copied;
}

}  // namespace

// The work buffer is one for the process: it is used and changed under the engine lock.
bool EnsureWorkBuffer(std::uint16_t size) {
  EngineLock lock;
  if (gWorkBuffer.Size() >= size) return true;
  FreeWorkBuffer();
  if (platform::HeapLargestBlock() < size) return false;
  if (!gWorkBuffer.Allocate(size)) return false;
  // The buffer lives until program end; release it there so that nothing is left behind.
  static bool hooked = (platform::AddTerminationProc(FreeWorkBuffer), true);
  (void)hooked;
  return true;
}

void FreeWorkBuffer() {
  EngineLock lock;
  gWorkBuffer.Release();
}

std::uint16_t WorkBufferSize() {
  EngineLock lock;
  return static_cast<std::uint16_t>(gWorkBuffer.Size());
}

void GetVariableRecord(Fileblock fb, RecordRef ref, void* buffer, std::uint16_t& length) {
  // The calls it makes take the lock one by one; held across them, it keeps the work buffer
  // and the chain of sections as one read.
  EngineLock lock;
  const std::uint16_t capacity = length;
  length = 0;
  ClearStatus();
  if (!AcceptFileblock(fb)) return;
  ClearStatus();
  // Sections are read whole into the work buffer, whose size is 16 bits.
  if (fb->RecordLength() > 0xFFFF) return SetError(SectionTooLong);
  if (!EnsureWorkBuffer(static_cast<std::uint16_t>(fb->RecordLength()))) return SetError(NoWorkBuffer);

  // A networked Fileblock is read under a read lock unless this program holds a lock already.
  bool readLocked = false;
  if (IsNetFileblock(fb)) {
    bool held = FileblockIsLocked(fb) || FileblockIsReadLocked(fb) || RecordIsLocked(fb, ref);
    if (!held) {
      ReadLockFileblock(fb);
      if (!EngineOk) return;
      readLocked = true;
    }
  }
  ClearStatus();

  std::int32_t copied = ReadChain(fb, ref, static_cast<std::uint8_t*>(buffer), capacity);
  if (copied >= 0) length = static_cast<std::uint16_t>(copied);

  if (readLocked) {
    KeepStatus read;  // an error of the read survives a successful unlock
    UnlockFileblock(fb);
    read.DropIfFailed();
  }
}

}  // namespace tamblin
