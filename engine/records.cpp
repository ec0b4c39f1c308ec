#include "engine/records.h"
#include "engine/slots.h"

#include <cstdint>
#include <cstring>

#include "engine/batch_state.h"
#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "engine/journal.h"
#include "engine/redo_log.h"
#include "engine/shared_fileblock.h"
#include "engine/slot_layout.h"
#include "engine/call_guard.h"

namespace tamblin {

EngineFile& SectionFile(FileblockRecord& fb, int section) {
  return section == 0 ? fb.DataFile : fb.IndexFile;
}

std::int32_t SlotPosition(const FileblockRecord& fb, int section, std::int32_t slot) {
  return static_cast<std::int32_t>(SlotStart(fb, section, slot));
}

bool SlotInReach(const FileblockRecord& fb, int section, std::int64_t slot) {
  std::int64_t length = section == 0 ? fb.RecordLength() : fb.RowLength;
  return slot >= 0 && (slot + 1) * length <= std::int64_t{INT32_MAX} + 1;
}

void PrefetchRecord(FileblockRecord& fb, RecordRef ref) {
  if (SlotInReach(fb, 0, ref)) PrefetchAt(fb.DataFile, SlotPosition(fb, 0, ref), fb.RecordLength());
}

bool TakeSlot(FileblockRecord& fb, int section, std::int32_t& slot) {
  SectionDescriptor& s = fb.Section(section);
  s.HeaderChanged = true;
  // A record freed in the open batch keeps its bytes until the batch ends: it is not reused.
  if (s.FreeHead == -1 || (section == 0 && FreedInBatch(fb, s.FreeHead))) {
    // A file of 32-bit positions cannot grow past 2 GB.
    if (!SlotInReach(fb, section, std::int64_t{s.SlotCount} + 1)) {
      SetError(TooManyRecords);
      return false;
    }
    s.TakenFromChain = false;
    s.SlotCount += 1;
    slot = s.SlotCount;
    if (section != 0 && s.SlotCount > fb.RowCount) {
      WriteZeros(fb.IndexFile, (fb.RowCount + 1) * fb.RowLength, fb.RowLength);
      if (!EngineOk) {
        s.SlotCount -= 1;
        return false;
      }
      fb.RowCount += 1;
    }
    return true;
  }
  // A chain longer than FreeCount says loops (or the count is wrong): a slot could be handed
  // out twice.
  if (s.FreeHead < 1 || s.FreeHead > s.SlotCount || s.FreeCount < 1) {
    SetError(ConsistencyEndangered);
    return false;
  }
  std::uint8_t link[SlotLinkLength];
  ReadAt(SectionFile(fb, section), SlotPosition(fb, section, s.FreeHead), SlotLinkLength, link);
  if (!EngineOk) return false;
  std::int32_t next = Get32(link);
  if (next != -1 && (next < 1 || next > s.SlotCount)) {
    SetError(ConsistencyEndangered);
    return false;
  }
  slot = s.FreeHead;
  s.FreeHead = next;
  s.TakenFromChain = true;
  s.FreeCount -= 1;
  return true;
}

bool ReleaseSlot(FileblockRecord& fb, int section, std::int32_t slot) {
  SectionDescriptor& s = fb.Section(section);
  s.HeaderChanged = true;
  if (s.FreeCount == INT32_MAX) {  // only a damaged header counts that far
    SetError(ConsistencyEndangered);
    return false;
  }
  std::uint8_t link[SlotLinkLength];
  Put32(link, s.FreeHead);
  WriteAt(SectionFile(fb, section), SlotPosition(fb, section, slot), SlotLinkLength, link);
  if (!EngineOk) return false;
  s.FreeHead = slot;
  s.FreeCount += 1;
  return true;
}

bool MarkModified(FileblockRecord& fb) {
  if (fb.ModifiedMarked) return true;
  // Another program must learn of a change this one dies in the middle of.
  if (fb.LockInfo && !WarnOthers(fb)) return false;
  fb.ModifiedMarked = true;
  // In plain mode the mark is all that tells a later open the files may not agree: it must be
  // on the disk before the first change that could get there without it.
  // (So it goes to the file even while a bulk scope holds the other writes back.)
  if (!fb.SaveMode) {
    PauseHeldWrites(fb);
    WriteModifiedMark(fb);
    if (EngineOk) FlushFile(fb.DataFile);
    ResumeHeldWrites(fb);
  }
  return EngineOk;
}

namespace {

// Writes the FreeLink of data slot `slot` after a failure, keeping the failure's status.
void WriteLinkKeepingStatus(FileblockRecord& fb, std::int32_t slot, std::int32_t link) {
  KeepStatus failure(KeepStatus::Cleared);
  std::uint8_t bytes[SlotLinkLength];
  Put32(bytes, link);
  WriteAt(fb.DataFile, SlotPosition(fb, 0, slot), SlotLinkLength, bytes);
}

// A record buffer whose FreeLink is not 0 would be stored as a free slot: PutRecord and
// DeleteRecord would refuse the record from then on and a rebuild would drop it. Refused
// before anything changes. (A null buffer goes on to the write, which the system refuses.)
bool FreeLinkIsZero(const void* buffer) {
  if (!buffer || Get32(static_cast<const std::uint8_t*>(buffer)) == 0) return true;
  SetError(FreeLinkNotZero);
  return false;
}

// A record another program holds locked: all of it but the FreeLink, and 10205.
void ReadLockedRecord(FileblockRecord& fb, RecordRef ref, void* buffer) {
  ReadAt(fb.DataFile, SlotPosition(fb, 0, ref) + SlotLinkLength, fb.RecordLength() - SlotLinkLength,
         static_cast<std::uint8_t*>(buffer) + SlotLinkLength);
  if (EngineOk) SetError(RecordLocked);
}

// Brings the data header on disk up to date and makes it durable (save mode).
bool CommitDataHeader(FileblockRecord& fb) {
  WriteDataHeader(fb);
  if (EngineOk) FlushFile(fb.DataFile);
  return EngineOk;
}

}  // namespace

void GetRecord(Fileblock fb, RecordRef ref, void* buffer, bool noLockCheck) {
  EnterCall(fb, noLockCheck ? 0 : ReqReads, 0);
  if (EngineOk) {
    // Slot 0 is the header and slots past SlotCount hold no record (a read there would only
    // say "File read error", or hand out the header as if it were a record).
    if (ref < 1 || ref > fb->Section(0).SlotCount) SetError(RecordOutOfRange);
    else if (!SlotInReach(*fb, 0, ref)) SetError(FileReadError);  // past the 32-bit file positions
    else if (fb->LockInfo && !noLockCheck && LockedElsewhere(*fb, ref)) ReadLockedRecord(*fb, ref, buffer);
    else ReadAt(fb->DataFile, SlotPosition(*fb, 0, ref), fb->RecordLength(), buffer);
  }
  LeaveCall(fb);
}

void PutRecord(Fileblock fb, RecordRef ref, const void* buffer, bool noLockCheck) {
  EnterCall(fb, noLockCheck ? ReqWrites : (ReqWrites | ReqChanges), 0);
  if (EngineOk) {
    if (ref == 0) {
      SetError(RecordZero);
    } else if (fb->Batch) {
      SetError(NotInBatch);  // the journal holds no record images
    } else if (ref < 0 || ref > fb->Section(0).SlotCount) {
      // Writing where an unallocated number points would corrupt the free chain.
      SetError(RecordOutOfRange);
    } else if (fb->LockInfo && !noLockCheck && LockedElsewhere(*fb, ref)) {
      SetError(LockPrevents);
    } else if (FreeLinkIsZero(buffer) && ReadyForChange(*fb)) {
      // A free slot holds the free chain's link: writing a record over it would break the
      // chain, and the next AddRecord would hand the slot out again. Refused as DeleteRecord
      // refuses to free it twice.
      std::uint8_t link[SlotLinkLength];
      ReadAt(fb->DataFile, SlotPosition(*fb, 0, ref), SlotLinkLength, link);
      if (EngineOk && Get32(link) != 0) SetError(ConsistencyEndangered);
      if (EngineOk) WriteAt(fb->DataFile, SlotPosition(*fb, 0, ref), fb->RecordLength(), buffer);
      if (EngineOk && fb->SaveMode) FlushFile(fb->DataFile);
      if (EngineOk && fb->LockInfo) fb->LockInfo->RecordsWritten = true;
    }
  }
  LeaveCall(fb);
}

void AddRecord(Fileblock fb, RecordRef& ref, const void* buffer) {
  EnterCall(fb, ReqWrites | ReqChanges, 0);
  if (EngineOk) {
    FileblockRecord& f = *fb;
    SectionDescriptor& data = f.Section(0);
    ClearStatus();
    if (FreeLinkIsZero(buffer) && MarkModified(f) && ReadyForChange(f)) {
      JournalScope journal(f);
      if (f.SaveMode) journal.TakeHeaderImage(0);
      std::int32_t oldHead = data.FreeHead;
      std::int32_t slot = 0;
      if (TakeSlot(f, 0, slot)) {
        bool fromChain = data.TakenFromChain;
        bool ok = true;
        // A batch journals nothing: the record waits with its other writes (fileblock/batch.h).
        if (f.SaveMode && !f.Batch) {
          const std::int32_t slotValue = fromChain ? data.FreeHead : RestoreHeaderOnly;
          if (!journal.WriteHeaderRecord(slotValue)) {
            // Nothing of this operation reached the journal: give the slot back here.
            if (!fromChain) data.SlotCount -= 1;
            else {
              data.FreeHead = oldHead;
              data.FreeCount += 1;
            }
            ok = false;
          } else {
            ok = journal.Commit();
          }
        }
        if (ok) {
          WriteAt(f.DataFile, SlotPosition(f, 0, slot), f.RecordLength(), buffer);
          if (EngineOk) {
            if (f.SaveMode && !f.Batch) CommitDataHeader(f);
          } else if (fromChain) {
            // The failed write may have reached the slot and overwritten its chain link.
            if (!f.SaveMode) WriteLinkKeepingStatus(f, slot, data.FreeHead);
            data.FreeHead = oldHead;
            data.FreeCount += 1;
          } else {
            data.SlotCount -= 1;
          }
        }
        if (EngineOk) ref = slot;
      }
      if (f.SaveMode) FinishSaveModeOperation(f, AddRecordRestored);
    }
  }
  LeaveCall(fb);
}

void DeleteRecord(Fileblock fb, RecordRef ref) {
  EnterCall(fb, ReqWrites | ReqChanges, 0);
  if (EngineOk) {
    FileblockRecord& f = *fb;
    ClearStatus();
    if (ref <= 0 || ref > f.Section(0).SlotCount) {
      SetError(RecordOutOfRange);
    } else if (f.LockInfo && LockedElsewhere(f, ref)) {
      SetError(LockPrevents);
    } else if (MarkModified(f) && ReadyForChange(f)) {
      // A slot whose FreeLink is not 0 is already free; releasing it again would link the
      // chain into itself. That refusal changes nothing, so it leaves an open batch as it is;
      // every other failure from here on goes through the save-mode ending (in a batch: the
      // whole batch is undone).
      std::uint8_t link[SlotLinkLength];
      ReadAt(f.DataFile, SlotPosition(f, 0, ref), SlotLinkLength, link);
      const bool alreadyFree = EngineOk && Get32(link) != 0;
      if (alreadyFree) {
        SetError(ConsistencyEndangered);
      } else if (EngineOk) {
        bool journaled = true;
        if (f.SaveMode && !f.Batch) {
          // Releasing the slot overwrites the record's FreeLink with the chain link. The first
          // record puts the 0 back (it names the slot as the one to rechain, with link 0), the
          // second restores the header itself.
          JournalScope journal(f);
          journal.TakeHeaderImage(0);
          journaled = journal.WriteRelinkRecords(ref, 0, RestoreHeaderOnly) && journal.Commit();
        }
        if (journaled && ReleaseSlot(f, 0, ref)) {
          if (f.Batch) f.Batch->FreedData.insert(ref);
          else if (f.SaveMode) CommitDataHeader(f);
        } else if (journaled && !f.SaveMode) {
          // A partly written link would make the record look free: it is still in use.
          WriteLinkKeepingStatus(f, ref, 0);
        }
      }
      if (f.SaveMode && !alreadyFree) FinishSaveModeOperation(f, DeleteRecordRestored);
    }
  }
  LeaveCall(fb);
}

std::int32_t UsedRecords(Fileblock fb) {
  EnterCall(fb, ReqReads, 0);
  std::int32_t used = 0;
  if (EngineOk) used = fb->Section(0).SlotCount - fb->Section(0).FreeCount;
  LeaveCall(fb);
  return used;
}

}  // namespace tamblin
