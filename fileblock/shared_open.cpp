// Opening and closing a Fileblock shared by several programs: the dialog file in the network
// shape, joining as the lowest free task, keeping single-user programs out, and the last
// program out cutting the dialog file back to one task.
#include <cstring>

#include "engine/byte_order.h"
#include "engine/call_guard.h"
#include "engine/journal_records.h"
#include "engine/shared_fileblock.h"
#include "fileblock/lifecycle_internal.h"
#include "fileblock/shared_open.h"

namespace tamblin {

namespace {

using platform::RangeMode;

// A join or a leave holds the Fileblock lock exclusively, waiting about two seconds for it.
constexpr int GateTries = 2000;

bool TakeGate(EngineFile& dialog) {
  return TakeFileblockRange(dialog, true, LockPrevents, GateTries, WaitingAt + MaxTasks);
}

void GiveGate(EngineFile& dialog) { (void)GiveFileblockRange(dialog); }

// Opens the dialog file read/write, creating it when no program has yet. The system's refusal
// is a lock of another program: 10355.
void OpenDialog(EngineFile& dialog) {
  OpenFile(dialog, true, false);
  if (!EngineOk && EngineError == FileNotFound) {
    ClearStatus();
    if (!CreateNewFile(dialog) && EngineOk) OpenFile(dialog, true, false);  // another one was first
  }
  if (!EngineOk && EngineError == UndefinedAccessError) EngineError = LockPrevents;
}

// The dialog file as the first program finds it: empty or clean (1 byte) become the network
// shape; a network shape for this Fileblock's index count stays; anything else holds a
// journal of a single-user program, which only a single-user open replays.
bool CheckShape(EngineFile& dialog, std::int32_t taskBytes) {
  std::int32_t size = 0;
  FileSize(dialog, size);
  if (!EngineOk) return false;
  std::uint8_t head[3] = {0, 0, 0};
  if (size <= 1) {
    Put16(head + 1, EndRecord::Tag);
    WriteAt(dialog, 0, 3, head);
    return EngineOk;
  }
  if (size >= 3) ReadAt(dialog, 0, 3, head);
  if (!EngineOk) return false;
  if (size < 3 || Get16(head + 1) != EndRecord::Tag || (size - 3) % taskBytes != 0) SetError(DialogNotShared);
  return EngineOk;
}

// Takes the lowest task slot no other program holds and clears its marks; the slot's lock
// says the task is taken for as long as this open lives.
bool ClaimTask(EngineFile& dialog, SharedState& s) {
  for (int t = 0; t < MaxTasks; ++t) {
    s.Task = static_cast<std::uint16_t>(t);
    int r = LockFileRange(dialog, TaskSlotAt(s, t), s.TaskBytes, RangeMode::Exclusive);
    if (r == platform::SharingViolation) continue;
    if (r != platform::NoError) {
      SetError(LockPrevents);
      return false;
    }
    const std::uint8_t zeros[(MaxIndexes + 1) / 8 + 1] = {};
    WriteAt(dialog, static_cast<std::int32_t>(TaskSlotAt(s, t)), s.TaskBytes, zeros);
    return EngineOk;
  }
  SetError(TooManyAccesses);
  return false;
}

// Joins the Fileblock whose files rec has open: under the gate, with the headers just read.
bool Join(FileblockRecord& rec) {
  auto* s = new SharedState;
  rec.LockInfo = s;
  s->TaskBytes = TaskBytesFor(rec.IndexCount);
  if (!CheckShape(rec.DialogFile, s->TaskBytes) || !ClaimTask(rec.DialogFile, *s)) return false;
  // A single-user program holds its whole-file lock; the dialog file may have been deleted or
  // made anew by one since it was opened here.
  ProbeFileLock(rec.DataFile);
  if (EngineOk && rec.IndexCount > 0) ProbeFileLock(rec.IndexFile);
  if (EngineOk && !StillNamed(rec.DialogFile)) SetError(LockPrevents);
  if (!EngineOk && EngineError == UndefinedAccessError) EngineError = LockPrevents;
  return EngineOk;
}

}  // namespace

FileblockRecord* OpenShared(const SharedNames& names, bool readOnly) {
  if (!RegularOrAbsent(names.Dialog)) return nullptr;
  EngineFile dialog;
  AssignName(dialog, names.Dialog);
  OpenDialog(dialog);
  if (!EngineOk) return nullptr;
  if (!TakeGate(dialog)) {
    KeepingStatus([&] { CloseFile(dialog); });
    return nullptr;
  }
  FileblockRecord* rec = OpenDataAndIndex(names.Data, names.Index, readOnly, true);
  if (!rec) {
    KeepingStatus([&] { CloseFile(dialog); });  // the gate goes with it
    return nullptr;
  }
  rec->DialogFile = dialog;
  for (EngineFile* file : {&rec->DialogFile, &rec->DataFile, &rec->IndexFile}) file->FailHardFlush = true;
  rec->ReadOnly = readOnly;
  // Pages are read through the buffer, which a lock keeps true; a mapping of the index file is
  // not (on a network share another machine's writes reach it at no lock).
  rec->MapIndexPages = false;
  if (Join(*rec)) GiveGate(rec->DialogFile);
  if (!EngineOk) {
    ReleaseRecord(rec);
    return nullptr;
  }
  rec->Signature[0] = SignatureWord1;
  rec->Signature[1] = SignatureWord2;
  return rec;
}

void CloseShared(FileblockRecord& fb) {
  SharedState& s = *fb.LockInfo;
  if (s.Held != SharedState::Unlocked) {
    s.Depth = 1;
    (void)GiveLock(fb);
  }
  KeepStatus outcome;
  ClearStatus();
  if (!TakeGate(fb.DialogFile)) return;
  (void)LockFileRange(fb.DialogFile, TaskSlotAt(s, s.Task), s.TaskBytes, RangeMode::Unlock);
  const bool alone = !RangeHeldElsewhere(fb.DialogFile, TaskSlotAt(s, 0), 0, true);
  if (alone && EngineOk) {
    const std::uint8_t zeros[(MaxIndexes + 1) / 8 + 1] = {};
    SeekFile(fb.DialogFile, static_cast<std::int32_t>(TaskSlotAt(s, 1)));
    if (EngineOk) WriteFile(fb.DialogFile, nullptr, 0);
    if (EngineOk) WriteAt(fb.DialogFile, static_cast<std::int32_t>(TaskSlotAt(s, 0)), s.TaskBytes, zeros);
  }
  GiveGate(fb.DialogFile);
}

bool NoSharingPrograms(const std::string& dialogName) {
  if (!FileExists(dialogName)) {
    if (EngineError == DriveNotReady) return false;
    ClearStatus();
    return true;
  }
  EngineFile dialog;
  bool shared = false;
  KeepingStatus([&] {
    if (!AssignName(dialog, dialogName)) return;
    OpenFile(dialog, false, true);
    if (!EngineOk) return;
    shared = RangeHeldElsewhere(dialog, 3, 0, true);
    CloseFile(dialog);
  });
  if (!shared) return true;
  if (DosError == 0) DosError = platform::SharingViolation;
  SetError(UndefinedAccessError);
  return false;
}

}  // namespace tamblin
