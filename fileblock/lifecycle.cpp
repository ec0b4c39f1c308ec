#include "fileblock/lifecycle.h"
#include "fileblock/lifecycle_internal.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "engine/batch_state.h"
#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "engine/journal.h"
#include "engine/plain_flush.h"
#include "engine/redo_log.h"
#include "engine/shared_fileblock.h"
#include "fileblock/shared_open.h"
#include "engine/slots.h"
#include "engine/call_guard.h"
#include "fileblock/release_fileblock.h"
#include "index/index_lifecycle.h"
#include "platform/heap.h"

namespace tamblin {

namespace {

void Discard(EngineFile& file) {
  if (!file.IsOpen()) return;
  KeepingStatus([&] { CloseFile(file); });
  file.Handle = -1;
}

void DeleteQuietly(const std::string& name) {
  EngineFile file;
  KeepingStatus([&] {
    if (AssignName(file, name)) DeleteFile(file);
  });
}

struct FileNames {
  std::string Data, Index, Dialog;
};

bool ResolveNames(std::string_view name, FileNames& names) {
  FileblockFileNames all;
  if (!ResolveFileblockNames(name, all)) return false;
  names.Data = all.Data;
  names.Index = all.Index;
  names.Dialog = all.Dialog;
  return true;
}

// Closes a file of a Fileblock being closed: a failure is counted, then cleared, so that the
// other files are closed all the same.
bool CloseCounting(EngineFile& file) {
  if (!file.IsOpen()) return true;
  CloseFile(file);
  bool closed = EngineOk;
  file.Handle = -1;
  ClearStatus();
  return closed;
}

// The locks of the files a make replaces, taken before anything is deleted: another program
// that has one of them open keeps them. Held until the make ends.
class FileLocks {
 public:
  FileLocks() = default;
  FileLocks(const FileLocks&) = delete;
  FileLocks& operator=(const FileLocks&) = delete;
  ~FileLocks() {
    KeepingStatus([&] {
      for (EngineFile& file : files_) Discard(file);
    });
  }
  // Locks the file of that name exclusively if it exists; false (10140, DosError 32) when
  // another program holds it. A file that cannot be opened is not locked: the make deletes or
  // replaces it all the same.
  bool LockIfPresent(const std::string& name) {
    EngineFile& file = files_[count_++];
    if (!FileExists(name)) {
      if (EngineError == DriveNotReady) return false;
      ClearStatus();
      return true;
    }
    AssignName(file, name);
    OpenFile(file, false, true);
    if (!EngineOk) {
      if (EngineError == DriveNotReady) return false;
      ClearStatus();
      return true;
    }
    LockFile(file, true);
    return EngineOk;
  }
  // Gives up the lock of the old file of that name just before a new one is created there: a
  // file the make could not delete is truncated in place, and its new lock must not meet the
  // old one.
  void Release(const std::string& name) {
    for (EngineFile& file : files_)
      if (file.IsOpen() && name == file.Name) KeepingStatus([&] { Discard(file); });
  }

 private:
  EngineFile files_[3];
  int count_ = 0;
};

void MakeFiles(FileblockRecord& rec, FileLocks& held, const FileNames& names,
               std::int32_t recordLength, int indexCount, const KeyDescription keys[]) {
  AssignName(rec.DataFile, names.Data);
  held.Release(rec.DataFile.Name);
  CreateFile(rec.DataFile);
  if (!EngineOk) return;
  // Locked from its creation: a program that finds the new file waits for the make to end.
  LockFile(rec.DataFile, true);
  SectionDescriptor& data = rec.Section(0);
  DataHeader empty;  // no slot but the header's, an empty free chain
  empty.RecordLength = recordLength;
  empty.ApplyTo(data);
  data.HeaderChanged = true;
  if (EngineOk) ZeroFill(rec.DataFile, 0, recordLength);
  if (EngineOk) WriteDataHeader(rec);
  if (EngineOk && indexCount == 0) CloseFile(rec.DataFile);
  if (!EngineOk) {
    Discard(rec.DataFile);
    DeleteQuietly(names.Data);
    return;
  }
  if (indexCount == 0) return;

  auto fail = [&] {
    Discard(rec.IndexFile);
    Discard(rec.DataFile);
    DeleteQuietly(names.Index);
    DeleteQuietly(names.Data);
  };
  AssignName(rec.IndexFile, names.Index);
  held.Release(rec.IndexFile.Name);
  CreateFile(rec.IndexFile);
  if (EngineOk) LockFile(rec.IndexFile, true);
  if (!EngineOk) return fail();
  rec.RowLength = 0;
  rec.RowCount = 0;
  for (int k = 1; k <= indexCount; ++k) {
    const KeyDescription& key = keys[k - 1];
    if (key.KeyLength < 1 || key.KeyLength > MaxKeyLen) {
      SetError(KeyLengthInvalid);
      return fail();
    }
    SectionDescriptor& s = rec.Section(k);
    IndexHeader empty;  // no page, no key, an empty free chain
    empty.PageLength = PageLength(key.KeyLength);
    empty.AllowDuplicates = key.AllowDuplicates;
    empty.ApplyTo(s);
    s.KeyLength = key.KeyLength;
    s.SectionOffset = rec.RowLength;
    rec.RowLength += s.SlotLength;
    s.HeaderChanged = true;
  }
  ZeroFill(rec.IndexFile, 0, rec.RowLength);
  for (int k = 1; EngineOk && k <= indexCount; ++k) WriteIndexHeader(rec, k);
  if (EngineOk) CloseFile(rec.IndexFile);
  if (EngineOk) CloseFile(rec.DataFile);
  if (!EngineOk) fail();
}

}  // namespace

void ReleaseRecord(FileblockRecord* rec) {
  ReleaseFileblock(rec, [](EngineFile& file) {
    Discard(file);
    return true;
  });
}

FileblockRecord* OpenDataAndIndex(const std::string& dataName, const std::string& indexName, bool readOnly,
                                  bool shared) {
  if (platform::HeapLargestBlock() < sizeof(FileblockRecord)) {
    SetError(NoMemoryToOpen);
    return nullptr;
  }
  FileblockRecord* rec = AllocateFileblockRecord();
  if (!rec) {
    SetError(NoMemoryToOpen);
    return nullptr;
  }
  auto fail = [&]() -> FileblockRecord* {
    ReleaseRecord(rec);
    return nullptr;
  };
  AssignName(rec->DataFile, dataName);
  OpenFile(rec->DataFile, shared, readOnly);
  if (!EngineOk) return fail();
  // Held until the close: a second program's open fails here at once, before it reads a
  // header or replays or cuts a journal under the first one's feet.
  if (!shared) LockFile(rec->DataFile, !readOnly);
  if (!EngineOk) return fail();
  rec->DataFile.ReadMapped = !shared;  // records are read through a mapping of the data file

  std::uint8_t bytes[DataHeader::EncodedLength];
  ReadAt(rec->DataFile, 0, DataHeader::EncodedLength, bytes);
  if (!EngineOk) return fail();
  DataHeader header;
  header.DecodeFrom(bytes);
  SectionDescriptor data;
  header.ApplyTo(data);
  const std::uint8_t indexCount = header.IndexCount;
  if (indexCount > MaxIndexes) {
    SetError(TooManyKeysOrReadError);
    return fail();
  }
  if (data.SlotLength < MinRecordLength || data.SlotCount < 0 || data.FreeCount < 0 ||
      std::int64_t{data.SlotCount} + 1 > (std::int64_t{INT32_MAX} + 1) / data.SlotLength) {
    SetError(NeedsRebuild);
    return fail();
  }
  if (!AllocateSections(*rec, indexCount)) {
    SetError(NoMemory);
    return fail();
  }
  if (indexCount > 0) {
    AssignName(rec->IndexFile, indexName);
    OpenFile(rec->IndexFile, shared, readOnly);
    if (!EngineOk) {
      if (EngineError != TooManyOpenFiles && EngineError != DriveNotReady) EngineError = NeedsRebuild;
      return fail();
    }
    // Locked as the data file is: two data files naming one index file ("T" and "U;T") would
    // otherwise change it together.
    if (!shared) LockFile(rec->IndexFile, !readOnly);
    if (!EngineOk) return fail();
  }
  rec->RowCount = 0;
  rec->RowLength = 0;
  data.HeaderChanged = false;
  data.TakenFromChain = false;
  rec->Section(0) = data;
  for (int k = 1; k <= indexCount; ++k) {
    SectionDescriptor& s = rec->Section(k);
    s.SectionOffset = rec->RowLength;
    ReadIndexHeader(*rec, k);
    if (!EngineOk) return fail();
    int keyLength = 0;
    if (ErrorCode unfit = KeyLengthOfPage(s.SlotLength, keyLength); unfit != NoError) {
      SetError(unfit);
      return fail();
    }
    s.KeyLength = static_cast<std::uint8_t>(keyLength);
    rec->RowLength += s.SlotLength;
    rec->RowCount = std::max(rec->RowCount, s.SlotCount);
    s.PathDepth = 0;
    s.HeaderChanged = false;
    s.TakenFromChain = false;
    s.SequentialAllowed = true;
    s.PositionValid = false;
  }
  // Slots whose positions do not fit the 32-bit file positions mark a damaged header.
  if (indexCount > 0 && !SlotInReach(*rec, 1, rec->RowCount)) {
    SetError(NeedsRebuild);
    return fail();
  }
  if (header.ModifiedMark != DataHeader::ModifiedMarkClear) {
    SetError(NeedsRebuild);
    return fail();
  }
  rec->ModifiedMarked = false;
  rec->JournalStamp = header.JournalStamp;
  if (!RegisterFileblock(rec)) {
    SetError(NoMemoryToOpen);
    return fail();
  }
  return rec;
}

namespace {

// A header that disagrees with its data file would have the engine write through it over
// other records: a data file shorter than its header's slots, or longer by a part of a slot
// that is not the half-written slot after the last one (a header of another record length).
// Checked once any journal is replayed, since an interrupted operation may have changed the
// header on disk before its record arrived. 10010: a rebuild mends it.
void CheckDataFileLength(FileblockRecord& rec) {
  std::int32_t size = 0;
  FileSize(rec.DataFile, size);
  if (!EngineOk) return;
  const std::int64_t length = rec.RecordLength();
  const std::int64_t slots = std::int64_t{rec.Section(0).SlotCount} + 1;
  if (size < slots * length || (size % length != 0 && size >= (slots + 1) * length)) SetError(NeedsRebuild);
}

// Gives this open of a save-mode Fileblock a journal stamp of its own, in the data header first
// and then in the dialog file's reserved byte, each made durable: a journal written from now on
// replays only beside this data file as it is now, not beside another Fileblock's or a copy
// restored from before. The first stamp of a Fileblock is drawn at random (two Fileblocks
// rarely share it), each later one is the one before plus 1 (1..255), so a copy from any of
// the last 254 save-mode opens carries another. Done with the dialog file clean (any journal
// replayed), so that stamps that disagree after a failure here guard nothing. The two flushes
// also tell whether the file system can sync at all (FileblockCanSync).
void StampJournal(FileblockRecord& rec) {
  static std::minstd_rand draw(std::random_device{}());
  const std::uint8_t stamp = rec.JournalStamp == 0 ? static_cast<std::uint8_t>(draw() % 255 + 1)
                                                   : static_cast<std::uint8_t>(rec.JournalStamp % 255 + 1);
  rec.JournalStamp = stamp;
  WriteDataHeader(rec);
  if (EngineOk) FlushFile(rec.DataFile);
  if (EngineOk) WriteAt(rec.DialogFile, 0, 1, &stamp);
  std::int32_t end = 0;
  if (EngineOk && CommitJournal(rec)) FileSize(rec.DialogFile, end);  // appends go to the end
}

// The dialog file of an open that does not share the Fileblock: opened (created with its
// reserved byte in save mode when missing), locked and positioned at its end. `existed` and
// `created` say what this open found and did; the status says whether it worked.
void OpenPlainDialog(EngineFile& dialog, const std::string& name, bool readOnly, bool saveMode, bool& existed,
                     bool& created, std::int32_t& length) {
  AssignName(dialog, name);
  OpenFile(dialog, false, readOnly);
  if (!EngineOk && EngineError == FileNotFound) {
    existed = false;
    ClearStatus();
    if (saveMode) {
      const std::uint8_t reserved = 0;
      CreateFile(dialog);
      if (EngineOk) {
        created = true;
        WriteFile(dialog, &reserved, 1);
      }
      if (EngineOk) CloseFile(dialog);
      // The journal's file must outlive a power cut as surely as what it journals: its
      // directory entry is made durable before the first change relies on it.
      if (EngineOk) SyncDirectoryOf(name);
      if (EngineOk) OpenFile(dialog, false, false);
    }
  }
  // The journal is this open's alone: a program holding the dialog file keeps it.
  if (EngineOk && dialog.IsOpen()) LockFile(dialog, !readOnly);
  if (EngineOk && dialog.IsOpen()) FileSize(dialog, length);  // positioned at the end
}

// Whether a dialog file of `length` bytes (not 1) holds a journal to replay: it does unless it
// has the network shape. A read-only open cannot replay one (10440).
bool JournalPending(EngineFile& dialog, std::int32_t length, int indexCount, bool readOnly, bool saveMode) {
  bool networkShape = false;
  if (IsNetworkDialogLength(length, indexCount)) {
    std::uint8_t tag[2];
    ReadAt(dialog, 1, 2, tag);
    networkShape = EngineOk && Get16(tag) == EndRecord::Tag;
    ClearStatus();
  }
  if (!networkShape && readOnly) SetError(NoDialogReadOnly);
  // A journal appended behind the tag 2000 would never be replayed: save mode starts from the
  // reserved byte alone.
  if (networkShape && saveMode) {
    SeekFile(dialog, 1);
    if (EngineOk) WriteFile(dialog, nullptr, 0);
  }
  return !networkShape;
}

}  // namespace

void MakeFileblock(std::string_view name, std::int32_t recordLength, std::uint16_t indexCount,
                   const KeyDescription keys[]) {
  EnterCall(NoFileblock, 0);
  if (EngineOk) {
    bool failed = false;
    auto check = [&](bool bad, ErrorCode code) {
      if (bad) {
        EngineError = code;
        failed = true;
      }
    };
    check(recordLength < MinRecordLength, RecordLengthInvalid);
    check(indexCount > MaxIndexes, IndexCountInvalid);
    check(platform::HeapLargestBlock() < sizeof(FileblockRecord), NoMemoryToMake);
    FileNames names;
    if (failed) {
      EngineOk = false;
    } else if (FileLocks held; ResolveNames(name, names) && held.LockIfPresent(names.Data) &&
               held.LockIfPresent(names.Index) && held.LockIfPresent(names.Dialog) &&
               NoSharingPrograms(names.Dialog)) {
      DeleteQuietly(names.Index);
      DeleteQuietly(names.Dialog);
      DeleteQuietly(RedoLogName(names.Dialog));
      DeleteQuietly(names.Data);
      FileblockRecord* rec = AllocateFileblockRecord();
      if (!rec) {
        SetError(NoMemoryToMake);
      } else {
        if (!AllocateSections(*rec, indexCount)) SetError(NoMemory);
        else MakeFiles(*rec, held, names, recordLength, indexCount, keys);
        ReleaseRecord(rec);  // its files are closed: MakeFiles leaves nothing open
      }
    }
  }
  LeaveCall(NoFileblock);
}

void OpenFileblock(Fileblock& fb, std::string_view name, bool readOnly, bool allReadOnly,
                   bool saveMode, bool netUsed) {
  EnterCall(NoFileblock, 0);
  if (!EngineOk) return LeaveCall(NoFileblock);
  if (allReadOnly) readOnly = true;
  if (readOnly) saveMode = false;

  FileNames names;
  if (!ResolveNames(name, names)) return LeaveCall(NoFileblock);
  if (netUsed && Engine.NetModeInEffect != 0) {
    // Each program would journal on its own into the one dialog file. Committed batches wait
    // for a single-user open to replay them while no other program is in the files.
    if (saveMode) SetError(SharedSaveMode);
    else if (RedoLogPresent(names.Dialog)) SetError(DialogNotShared);
    else if (FileblockRecord* rec = OpenShared({names.Data, names.Index, names.Dialog}, readOnly)) fb = rec;
    return LeaveCall(NoFileblock);
  }
  // Batches committed to the redo log reach the files before anything reads them.
  if (!RecoverRedoLog(names.Dialog, names.Data, names.Index, readOnly)) return LeaveCall(NoFileblock);

  // The journal is written and cut in place: a dialog file that is a link, a directory or a
  // device would have the engine write into something that is not the Fileblock's.
  if (!RegularOrAbsent(names.Dialog)) return LeaveCall(NoFileblock);
  EngineFile dialog;
  bool existed = true, created = false;
  std::int32_t dialogLength = 0;
  OpenPlainDialog(dialog, names.Dialog, readOnly, saveMode, existed, created, dialogLength);

  auto abandonDialog = [&] {
    KeepingStatus([&] {
      Discard(dialog);
      if (created) DeleteQuietly(names.Dialog);
    });
  };
  if (!EngineOk) {
    abandonDialog();
    return LeaveCall(NoFileblock);
  }

  FileblockRecord* rec = OpenDataAndIndex(names.Data, names.Index, readOnly, false);
  // Programs sharing the Fileblock take no whole-file lock: their task slots keep this one out.
  if (rec && !NoSharingPrograms(names.Dialog)) {
    ReleaseRecord(rec);
    rec = nullptr;
  }
  if (!rec) {
    abandonDialog();
    return LeaveCall(NoFileblock);
  }

  const bool pending =
      existed && dialogLength != 1 && JournalPending(dialog, dialogLength, rec->IndexCount, readOnly, saveMode);
  if (EngineOk) {
    rec->DialogFile = dialog;
    dialog.Handle = -1;
    rec->ReadOnly = readOnly;
    rec->SaveMode = saveMode;
    rec->LockInfo = nullptr;
    if (!pending || RepairFileblock(*rec)) CheckDataFileLength(*rec);
  }
  if (EngineOk && saveMode) StampJournal(*rec);
  if (EngineOk && !saveMode && rec->DialogFile.IsOpen()) {
    CloseFile(rec->DialogFile);
    if (EngineOk && !readOnly && existed) DeleteFile(rec->DialogFile);
  }
  if (!EngineOk) {
    if (rec->DialogFile.IsOpen()) {
      dialog = rec->DialogFile;
      rec->DialogFile.Handle = -1;
    }
    ReleaseRecord(rec);
    abandonDialog();
    return LeaveCall(NoFileblock);
  }
  rec->Signature[0] = SignatureWord1;
  rec->Signature[1] = SignatureWord2;
  fb = rec;
  LeaveCall(NoFileblock);
}

bool FileblockCanSync(Fileblock fb) {
  EnterCall(fb, 0, 0);
  bool syncs = true;
  if (EngineOk) {
    for (EngineFile* file : {&fb->DialogFile, &fb->DataFile, &fb->IndexFile})
      syncs = ProbeCommit(*file) && syncs;
  }
  LeaveCall(fb);
  return syncs;
}

void FlushFileblock(Fileblock fb) {
  EnterCall(fb, 0, 0);
  // The committed batches, or the bulk writes held, into the files first; a bulk scope goes on
  // holding after the flush, which writes its own bytes straight to the files.
  const bool valid = EngineOk;
  if (EngineOk && !fb->ReadOnly) (void)Checkpoint(*fb);
  if (EngineOk) PauseHeldWrites(*fb);
  if (EngineOk && fb->LockInfo) {
    (void)PublishChanges(*fb);  // only under this program's exclusive lock is anything pending
  } else if (EngineOk && fb->ModifiedMarked && !fb->SaveMode && !fb->ReadOnly) {
    // The header went out with its modified mark set: an earlier failure left the index
    // unsure, and only a rebuild mends it. Saying "done" would hide that.
    if (FlushChanges(*fb) && fb->RebuildNeeded) SetError(NeedsRebuild);
  }
  if (valid) ResumeHeldWrites(*fb);
  LeaveCall(fb);
}

void CloseFileblock(Fileblock& fb) {
  EnterCall(fb, 0, 0);
  if (EngineOk && !IsOpenFileblock(fb)) SetError(FileblockNotOpen);
  if (!EngineOk) return LeaveCall(NoFileblock);
  FileblockRecord* rec = fb;
  ErrorCode batchOutcome = NoError;
  if (rec->Batch) {
    // A batch still open is undone, and the close says so.
    UndoBatch(*rec);
    batchOutcome = BatchRolledBack;
    ClearStatus();
  }
  // The committed batches reach the files; should that fail, the log keeps them for the next
  // open to replay, and the Fileblock is released all the same but not closed correctly.
  const bool logApplied = CloseRedoLog(*rec);
  ClearStatus();
  // An earlier failure left the modified mark set for the next open to ask for a rebuild: the
  // Fileblock is released all the same, but not closed correctly.
  const bool leftMarked = !rec->SaveMode && !rec->ReadOnly && rec->RebuildNeeded;
  ErrorCode sharedOutcome = NoError;
  if (rec->LockInfo) {
    // Every change reached the files when its lock was let go; the cached headers may be
    // older than the files, and are never written here.
    CloseShared(*rec);
    sharedOutcome = CurrentError();
    ClearStatus();
  } else if (!rec->SaveMode && !rec->ReadOnly) {
    if ((rec->IndexCount == 0 || FlushIndexes(rec, true)) && (!rec->ModifiedMarked || MakeChangesDurable(*rec)))
      WriteDataHeader(*rec);
    if (!EngineOk) return LeaveCall(NoFileblock);  // stays open and registered
  }
  bool closed = ReleaseFileblock(rec, CloseCounting);
  fb = nullptr;
  if (!closed || leftMarked || !logApplied) SetError(NotClosedCorrectly);
  else if (batchOutcome != NoError) SetError(batchOutcome);
  else if (sharedOutcome != NoError) SetError(sharedOutcome);
  LeaveCall(NoFileblock);
}

void DiscardFileblock(Fileblock& fb) {
  if (!IsOpenFileblock(fb)) return;
  ReleaseRecord(fb);
  fb = nullptr;
}

void CloseAllFileblocks() {
  std::int16_t first = 0;
  OpenListNode* node = OpenList;
  while (node) {
    OpenListNode* next = node->Next;
    Fileblock fb = node->Block;
    CloseFileblock(fb);
    if (first == 0 && EngineError != 0) first = EngineError;
    ClearStatus();
    node = next;
  }
  EngineError = first;
  EngineOk = first == 0;
}

}  // namespace tamblin
