// Rebuilding and reorganising a Fileblock from its data records.
//
// Files on disk at each stage: first the old data and index files; after the rename the save
// file (the old data) and the old index file; after the make the save file and a new, empty
// Fileblock; after the copy phase only the complete new data file and the index being built.
// An abort erases the new index file so that a Fileblock with a partial index cannot be opened.
//
// A power cut at any point leaves files from which nothing is lost, because every step is
// durable before the next one relies on it: the old data is synced before it is renamed, each
// create, rename and delete is followed by a sync of its directory, the new data file carries a
// durable modified mark from its first record until its index is complete (so that an open
// asks for a rebuild), the save file goes only once the copied records and the header that
// counts them are durable, and the mark is cleared only once the index is. While the save file
// exists the new data file holds no more than a copy of part of it.
#include "maintenance/rebuild.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "engine/engine_file.h"
#include "fileblock/shared_open.h"
#include "fileblock/lifecycle_internal.h"
#include "engine/records.h"
#include "engine/redo_log.h"
#include "engine/slots.h"
#include "engine/call_guard.h"
#include "index/index_lifecycle.h"
#include "index/keys.h"
#include "maintenance/rebuild_bulk.h"
#include "maintenance/rebuild_source.h"
#include "platform/heap.h"

namespace tamblin {

bool StandardAcceptRecord(void* oldRecord, void* newRecord, std::uint16_t oldLength) {
  // A record in use has a FreeLink of 0; a free slot holds its chain link there.
  if (Get32(static_cast<const std::uint8_t*>(oldRecord)) != 0) return false;
  std::memcpy(newRecord, oldRecord, oldLength);
  return true;
}

void RebuildFileblock(std::string_view name, std::int32_t recordLength, std::uint16_t indexCount,
                      const KeyDescription keys[], BuildKeyFunction buildKey) {
  ReorganizeFileblock(name, recordLength, indexCount, keys, recordLength, buildKey,
                      StandardAcceptRecord);
}

namespace {

constexpr std::int32_t MaxSectionLength = 65535;

// The code an I/O failure on the message file is reported with: 9500 plus the system error
// number when there is one that fits the range, otherwise the file layer's own code.
ErrorCode MessageFileError() {
  if (DosError >= 1 && DosError <= RunTimeErrorLast - RunTimeErrorBase)
    return static_cast<ErrorCode>(RunTimeErrorBase + DosError);
  return CurrentError();
}

class Reorganization {
 public:
  Reorganization(std::int32_t recordLength, std::uint16_t indexCount, const KeyDescription* keys,
                 std::int32_t oldRecordLength, BuildKeyFunction buildKey,
                 AcceptRecordFunction acceptRecord)
      : recordLength_(recordLength),
        indexCount_(indexCount),
        keys_(keys),
        oldRecordLength_(oldRecordLength),
        buildKey_(buildKey),
        acceptRecord_(acceptRecord) {}

  void Run(std::string_view name);

 private:
  bool CheckArguments(std::string_view name);
  bool SetAsideDataFile();
  bool LockOldData(EngineFile& file);
  bool LockOldIndex();
  void ReleaseOldData();
  void ReleaseOldIndex();
  bool CopyToSaveFile();
  bool MarkDataDurably();
  bool SyncNames(std::initializer_list<const EngineFile*> files);
  std::int32_t SlotsToCopy() const;
  bool MakeNewFileblock();
  bool CopyRecords();
  bool AppendRecord();
  bool WritePending(bool last);
  std::size_t PendingBytes(std::int32_t records) const {
    return static_cast<std::size_t>(records) * static_cast<std::size_t>(recordLength_);
  }
  std::uint8_t* PendingRecord(std::int32_t i) { return pending_.data() + PendingBytes(i); }
  bool BuildIndexes();
  template <typename Add>
  bool WalkKeys(KeyNumber k, std::int32_t total, Add&& add);
  bool InsertKeys(KeyNumber k, std::int32_t total);
  bool BuildIndexBulk(KeyNumber k, std::int32_t total, platform::HeapBlock& entries);
  void ReportDuplicate(KeyNumber k, RecordRef ref, const KeyString& key);
  bool WriteMessageText(std::span<const std::uint8_t> bytes);
  bool CallProgressHook(KeyNumber k, RecordRef ref, std::int32_t count);
  // Calls the hook; true when it asked to stop.
  bool HookStops(KeyNumber k, RecordRef ref, std::int32_t count);
  void Finish();
  bool Abort(ErrorCode code);  // always false

  // The records in their buffers: the old one as read from the save file, the new one as it
  // is added, read back, given to the callbacks and reported.
  std::span<std::uint8_t> OldRecord() const {
    return {oldRecord_.Bytes(), static_cast<std::size_t>(oldRecordLength_)};
  }
  std::span<std::uint8_t> NewRecord() const {
    return {newRecord_.Bytes(), static_cast<std::size_t>(recordLength_)};
  }
  void ReadOldRecord() {
    std::span<std::uint8_t> record = OldRecord();
    ReadExact(saveFile_, record.data(), static_cast<std::uint16_t>(record.size()));
  }

  KeyString KeyOf(KeyNumber k) {
    KeyString key = buildKey_(NewRecord().data(), k);
    if (key.Length > MaxKeyLen) key.Length = MaxKeyLen;
    return key;
  }

  std::int32_t recordLength_;
  std::uint16_t indexCount_;
  const KeyDescription* keys_;
  std::int32_t oldRecordLength_;
  BuildKeyFunction buildKey_;
  AcceptRecordFunction acceptRecord_;

  std::string dataName_, indexName_, saveName_;
  bool separateSaveName_ = false;
  EngineFile dataFile_, saveFile_, indexFile_, messageFile_;
  // Where a save file on another drive is copied to before it takes its name, so that a save
  // file is always a whole copy of the old data.
  EngineFile saveCopy_;
  // An open of the old data (the data file, then the same file as the save file) holding its
  // exclusive lock until the copy phase is over, so that no program opens it meanwhile.
  EngineFile oldData_;
  // The old index file, held locked the same way until it is replaced: a program that has it
  // open through another data file must not see it replaced.
  EngineFile oldIndex_;
  Fileblock fb_ = nullptr;
  // From the heap model, so that a small heap makes the rebuild fail cleanly.
  platform::HeapBlock oldRecord_, newRecord_;
  // New records gathered for one write (CopyRecords).
  std::vector<std::uint8_t> pending_;
  std::int32_t pendingCount_ = 0;
  bool aborted_ = false;
  bool copied_ = false;  // the copy phase is over and the save file gone
};

void Reorganization::Run(std::string_view name) {
  ClearStatus();
  if (!CheckArguments(name)) return;
  if (SetAsideDataFile() && MakeNewFileblock() && CopyRecords() && BuildIndexes()) Finish();
  ReleaseOldData();
}

// Everything that can be refused is refused here, before any file is touched: a rebuild that
// fails later has already moved the data file aside.
bool Reorganization::CheckArguments(std::string_view name) {
  if (!Engine.EngineInitialised) {
    SetError(NotInitialised);
    return false;
  }
  FileblockFileNames names;
  if (!ResolveFileblockNames(name, names)) return false;
  dataName_ = names.DataName;
  indexName_ = names.IndexName.empty() ? dataName_ : names.IndexName;
  saveName_ = names.SaveName;
  separateSaveName_ = names.SeparateSaveName;

  if (recordLength_ > MaxSectionLength || oldRecordLength_ > MaxSectionLength) {
    SetError(SectionTooLong);
    return false;
  }
  if (recordLength_ < MinRecordLength || oldRecordLength_ < MinRecordLength) {
    SetError(RecordLengthInvalid);
    return false;
  }
  if (indexCount_ > MaxIndexes) {
    SetError(IndexCountInvalid);
    return false;
  }
  for (int k = 0; k < indexCount_; ++k) {
    if (keys_[k].KeyLength < 1 || keys_[k].KeyLength > MaxKeyLen) {
      SetError(KeyLengthInvalid);
      return false;
    }
  }
  if (!AssignName(dataFile_, ForceExtension(dataName_, "DAT"))) return false;
  if (!AssignName(saveFile_, ForceExtension(saveName_, "SAV"))) return false;
  if (!AssignName(indexFile_, ForceExtension(indexName_, "IX"))) return false;
  if (!AssignName(messageFile_, ForceExtension(dataName_, "MSG"))) return false;
  if (!AssignName(saveCopy_, ForceExtension(saveName_, "SA~"))) return false;
  return true;
}

// Takes the exclusive lock of the old data that every open of the Fileblock takes; another
// program holding it refuses the rebuild as a lock.
bool Reorganization::LockOldData(EngineFile& file) {
  AssignName(oldData_, file.Name);
  OpenFile(oldData_, false, true);
  if (EngineOk) LockFile(oldData_, true);
  // Programs sharing the Fileblock hold no whole-file lock: their tasks in the dialog file say so.
  if (EngineOk) (void)NoSharingPrograms(ForceExtension(dataName_, "DIA"));
  // The old data becomes the save file: what the system still holds of it goes to the disk
  // first, so that a power cut cannot leave a save file with less than the data had.
  if (EngineOk) FlushFile(oldData_);
  if (EngineOk) return true;
  KeepingStatus([&] { ReleaseOldData(); });
  if (EngineError == UndefinedAccessError) SetError(LockPreventsWrite);
  return false;
}

bool Reorganization::LockOldIndex() {
  if (!FileExists(indexFile_.Name)) {
    ClearStatus();
    return true;
  }
  AssignName(oldIndex_, indexFile_.Name);
  OpenFile(oldIndex_, false, true);
  if (EngineOk) LockFile(oldIndex_, true);
  if (EngineOk) return true;
  KeepingStatus([&] { ReleaseOldData(); });
  if (EngineError == UndefinedAccessError) SetError(LockPreventsWrite);
  return false;
}

void Reorganization::ReleaseOldData() {
  ReleaseOldIndex();
  if (!oldData_.IsOpen()) return;
  KeepStatus status;
  CloseFile(oldData_);
  oldData_.Handle = -1;
}

void Reorganization::ReleaseOldIndex() {
  if (!oldIndex_.IsOpen()) return;
  KeepStatus status;
  CloseFile(oldIndex_);
  oldIndex_.Handle = -1;
}

// Syncs the directories holding the files named, each once.
bool Reorganization::SyncNames(std::initializer_list<const EngineFile*> files) {
  std::vector<std::string> done;
  for (const EngineFile* f : files) {
    std::string_view name = f->Name;
    auto slash = name.find_last_of('/');
    std::string directory(slash == std::string_view::npos ? std::string_view() : name.substr(0, slash));
    if (std::find(done.begin(), done.end(), directory) != done.end()) continue;
    done.push_back(directory);
    SyncDirectoryOf(name);
    if (!EngineOk) return false;
  }
  return true;
}

// Moves the old data file to the save file, or finds the save file of an interrupted rebuild.
bool Reorganization::SetAsideDataFile() {
  // Every file the rebuild renames, replaces or erases must be a regular file (or absent).
  for (const EngineFile* f : {&dataFile_, &saveFile_, &indexFile_, &messageFile_})
    if (!RegularOrAbsent(f->Name)) return false;
  bool saveExists = FileExists(saveFile_.Name);
  bool dataExists = FileExists(dataFile_.Name);
  if (!EngineOk) return false;  // the drive is not ready
  if (saveExists && dataExists) {
    SetError(DataAndSaveFileExist);
    return false;
  }
  ClearStatus();
  // Only the save file: an earlier rebuild was interrupted after setting the data aside.
  // (Renaming onto an existing file is refused like a file in use, so do not try.)
  if (saveExists) return LockOldData(saveFile_) && LockOldIndex();
  // Batches committed to the redo log and not yet applied belong to the records rebuilt from.
  if (dataExists && !RecoverRedoLog(ForceExtension(dataName_, "DIA"), dataFile_.Name,
                                    indexFile_.Name, false))
    return false;
  if (dataExists && !(LockOldData(dataFile_) && LockOldIndex())) return false;
  RenameFile(dataFile_, saveFile_.Name);
  if (EngineOk) return SyncNames({&saveFile_, &dataFile_});
  if (EngineError == UndefinedAccessError) {
    SetError(LockPreventsWrite);
    return false;
  }
  // Only a missing data file or a save file out of reach (another drive) go on below; any
  // other refusal, such as a drive that is not ready, is reported as it is.
  if (EngineError != FileNotFound && EngineError != InvalidPathName) return false;
  if (FileExists(saveFile_.Name)) {
    ClearStatus();
    ReleaseOldData();
    // continue from the save file left by an earlier rebuild
    return LockOldData(saveFile_) && LockOldIndex();
  }
  if (!separateSaveName_) {
    SetError(DataFileNotFound);
    return false;
  }
  // The save file lies where a rename cannot reach (another drive): copy instead.
  ClearStatus();
  DeleteFile(indexFile_);
  ClearStatus();
  if (CopyToSaveFile()) return true;
  // The data file is still there: a partial or surplus save file would only block the next
  // rebuild with 10465.
  KeepingStatus([&] {
    if (FileExists(dataFile_.Name)) {
      DeleteFile(saveFile_);
      DeleteFile(saveCopy_);
    }
  });
  return false;
}

// The copy is made under a name of its own, made durable, and only then named as the save
// file; the data file goes last. So a save file beside the data file is always a whole copy.
bool Reorganization::CopyToSaveFile() {
  if (!RegularOrAbsent(saveCopy_.Name)) return false;
  CopyFile(dataFile_.Name, saveCopy_.Name, false);
  if (!EngineOk) return false;
  EngineFile copy;
  AssignName(copy, saveCopy_.Name);
  OpenFile(copy, false, true);
  if (EngineOk) FlushFile(copy);
  if (copy.IsOpen()) KeepingStatus([&] { CloseFile(copy); });
  if (EngineOk) RenameFile(saveCopy_, saveFile_.Name);
  if (EngineOk) SyncNames({&saveFile_});
  if (EngineOk) DeleteFile(dataFile_);
  if (EngineOk) SyncNames({&dataFile_});
  return EngineOk;
}

// Writes the data header with the modified mark set and makes it durable, with the records
// written so far: until the index is complete an open of the new files asks for a rebuild.
bool Reorganization::MarkDataDurably() {
  std::uint8_t header[DataHeader::EncodedLength];
  DataHeader::Of(*fb_, DataHeader::ModifiedMarkSet).EncodeTo(header);
  WriteAt(fb_->DataFile, 0, DataHeader::EncodedLength, header);
  if (EngineOk) FlushFile(fb_->DataFile);
  if (EngineOk && fb_->IndexCount > 0) FlushFile(fb_->IndexFile);
  // The index's writes see the mark as set: none writes it again.
  if (EngineOk) fb_->ModifiedMarked = true;
  return EngineOk;
}

bool Reorganization::MakeNewFileblock() {
  std::string fileblock = dataName_ + ";" + indexName_;
  // The make replaces the old index file and takes its own locks.
  ReleaseOldIndex();
  MakeFileblock(fileblock, recordLength_, indexCount_, keys_);
  if (!EngineOk) return false;
  // The new files take the old data file's access rights, as files replaced in place would
  // keep theirs. Where that is not allowed the rebuild goes on with the system's defaults.
  CopyAccess(saveFile_.Name, dataFile_.Name);
  CopyAccess(saveFile_.Name, indexFile_.Name);
  ClearStatus();
  if (!SyncNames({&dataFile_, &indexFile_})) return Abort(CurrentError());
  OpenFileblock(fb_, fileblock, false, false, false, false);
  // From here on a failure erases the new index file: an empty Fileblock that opens would
  // hide the records still held in the save file.
  if (!EngineOk) {
    fb_ = nullptr;
    return Abort(CurrentError());
  }
  // The new buffer is large enough for the old record too: the standard AcceptRecord copies
  // the old length.
  std::size_t newSize = static_cast<std::size_t>(std::max(recordLength_, oldRecordLength_));
  if (!oldRecord_.Allocate(static_cast<std::size_t>(oldRecordLength_)) ||
      !newRecord_.Allocate(newSize))
    return Abort(NoRebuildBuffers);
  if (!MarkDataDurably()) return Abort(CurrentError());
  return true;
}

// The records are read from the save file and written to the new data file in pieces of up
// to TransferPiece bytes, one system call each; the bytes are those AddRecord would write for
// each record in turn (a new Fileblock has no free slots, so every record is appended). A
// record that AddRecord would refuse or that leaves the reach of the file goes through
// AddRecord itself, after what came before it, so its failure is the one AddRecord gives; so
// does the last record, which is the one AddRecord last handed out.
bool Reorganization::CopyRecords() {
  auto oldLength = static_cast<std::uint16_t>(oldRecordLength_);
  OpenFile(saveFile_, false, true);
  if (!EngineOk) return Abort(CurrentError());
  ReadOldRecord();  // the old header slot
  if (!EngineOk) return Abort(CurrentError());
  const std::int32_t limit = SlotsToCopy();
  // The whole slots the save file holds after its header: a trailing partial one is dropped,
  // and a sound header counts no more than the file holds.
  std::int32_t size = 0;
  FileSize(saveFile_, size);
  if (!EngineOk) return Abort(CurrentError());
  std::int32_t whole = std::max(0, size / oldRecordLength_ - 1);
  const std::int32_t slots = limit < 0 ? whole : std::min(limit, whole);

  const std::int32_t perPiece =
      std::max<std::int32_t>(1, TransferPiece / std::max(oldRecordLength_, recordLength_));
  std::vector<std::uint8_t> in(static_cast<std::size_t>(perPiece) * oldLength);
  pending_.assign(static_cast<std::size_t>(perPiece) * static_cast<std::size_t>(recordLength_), 0);
  pendingCount_ = 0;
  RecordRef number = 0;
  std::int32_t copied = 0;
  while (number < slots) {
    std::int32_t n = std::min(perPiece, slots - number);
    ReadAt(saveFile_, (number + 1) * oldRecordLength_, n * oldRecordLength_, in.data());
    if (!EngineOk) return Abort(CurrentError());
    for (std::int32_t i = 0; i < n; ++i) {
      std::memcpy(oldRecord_.Data(), in.data() + static_cast<std::size_t>(i) * oldLength, oldLength);
      number += 1;
      std::memset(newRecord_.Data(), 0, newRecord_.Size());
      if (acceptRecord_(OldRecord().data(), newRecord_.Data(), oldLength)) {
        if (!AppendRecord()) return Abort(CurrentError());
        copied += 1;
      }
      ClearStatus();
      if (HookStops(0, number, copied)) {
        KeepingStatus([&] { (void)WritePending(false); }, KeepStatus::Cleared);
        return Abort(ReorganizationAborted);
      }
      ClearStatus();
    }
  }
  if (!WritePending(true)) return Abort(CurrentError());
  pending_ = {};
  // The records and the header that counts them are durable before the save file goes.
  if (!MarkDataDurably()) return Abort(CurrentError());
  CloseFile(saveFile_);
  if (EngineOk) DeleteFile(saveFile_);
  if (EngineOk) SyncNames({&saveFile_});
  if (!EngineOk) return Abort(CurrentError());
  copied_ = true;
  return true;
}

// Adds the new record to the piece being gathered, or through AddRecord (see CopyRecords).
bool Reorganization::AppendRecord() {
  const std::int64_t slot = std::int64_t{fb_->Section(0).SlotCount} + pendingCount_ + 1;
  if (Get32(NewRecord().data()) == 0 && SlotInReach(*fb_, 0, slot)) {
    std::memcpy(PendingRecord(pendingCount_), NewRecord().data(), NewRecord().size());
    pendingCount_ += 1;
    return PendingBytes(pendingCount_ + 1) <= pending_.size() || WritePending(false);
  }
  if (!WritePending(false)) return false;
  RecordRef ref = 0;
  AddRecord(fb_, ref, NewRecord().data());
  return EngineOk;
}

// Appends the gathered records in one write and counts them, as AddRecord would each; the
// final one goes through AddRecord itself, which then names it as the last record added.
bool Reorganization::WritePending(bool last) {
  if (pendingCount_ == 0) return true;
  const std::int32_t n = last ? pendingCount_ - 1 : pendingCount_;
  SectionDescriptor& data = fb_->Section(0);
  if (n > 0) {
    WriteAt(fb_->DataFile, SlotPosition(*fb_, 0, data.SlotCount + 1), n * recordLength_,
            pending_.data());
    if (!EngineOk) return false;
    data.SlotCount += n;
    data.HeaderChanged = true;
  }
  if (last) {
    RecordRef ref = 0;
    AddRecord(fb_, ref, PendingRecord(n));
    if (!EngineOk) return false;
  }
  pendingCount_ = 0;
  return true;
}

std::int32_t Reorganization::SlotsToCopy() const {
  DataHeader h;
  h.DecodeFrom(OldRecord().data());
  return SlotsToRebuild(h, oldRecordLength_);
}

bool Reorganization::BuildIndexes() {
  std::int32_t total = UsedRecords(fb_);
  if (!EngineOk) return Abort(CurrentError());
  for (KeyNumber k = 1; k <= indexCount_; ++k) {
    platform::HeapBlock entries;
    bool bulk = BulkRebuild && entries.Allocate(sizeof(BulkEntry) * static_cast<std::size_t>(std::max(total, 1)));
    if (!(bulk ? BuildIndexBulk(k, total, entries) : InsertKeys(k, total))) return false;
  }
  return true;
}

// Walks the records still in the data file in record order, each read into the new-record
// buffer: `add(r, key)` for each whose key goes into index k (1: added, 0: not, as a duplicate,
// -1: the rebuild stops), then the progress hook with the count added so far.
template <typename Add>
bool Reorganization::WalkKeys(KeyNumber k, std::int32_t total, Add&& add) {
  std::int32_t added = 0;
  for (RecordRef r = 1; r <= total; ++r) {
    GetRecord(fb_, r, NewRecord().data());
    if (!EngineOk) return Abort(CurrentError());
    // Removed as a duplicate while an earlier index was built.
    if (Get32(NewRecord().data()) != 0) continue;
    KeyString key = KeyOf(k);
    if (AddEmptyKeys || !key.Empty()) {
      int outcome = add(r, key);
      if (outcome < 0) return false;
      added += outcome;
    }
    if (!CallProgressHook(k, r, added)) return false;
  }
  return true;
}

// Index k built by inserting the keys in record order.
bool Reorganization::InsertKeys(KeyNumber k, std::int32_t total) {
  return WalkKeys(k, total, [&](RecordRef r, const KeyString& key) {
    AddKey(fb_, k, r, key);
    if (EngineOk) return 1;
    if (EngineError != DuplicateKey) {
      Abort(CurrentError());
      return -1;
    }
    ReportDuplicate(k, r, key);
    return aborted_ ? -1 : 0;
  });
}

// Index k built from its keys sorted (BulkRebuild). Where the index forbids duplicates, of
// equal keys the one of the lowest record stays, as when the keys go in in record order; the
// others are reported and removed in record order, with the progress hook called for every
// record as the insertion calls it, so that both builds tell the same.
bool Reorganization::BuildIndexBulk(KeyNumber k, std::int32_t total, platform::HeapBlock& block) {
  auto* entries = static_cast<BulkEntry*>(block.Data());
  std::uninitialized_default_construct_n(entries, static_cast<std::size_t>(std::max(total, 1)));
  const SectionDescriptor& s = fb_->Section(k);
  std::int32_t n = 0;
  for (RecordRef r = 1; r <= total; ++r) {
    GetRecord(fb_, r, NewRecord().data());
    if (!EngineOk) return Abort(CurrentError());
    if (Get32(NewRecord().data()) != 0) continue;  // removed as a duplicate of an earlier index
    KeyString key = KeyOf(k);
    if (key.Length > s.KeyLength) return Abort(KeyTooLong);
    if (AddEmptyKeys || !key.Empty()) entries[n++] = BulkEntry(key, r);
  }
  std::span<BulkEntry> sorted(entries, static_cast<std::size_t>(n));
  SortBulkEntries(sorted);
  std::vector<RecordRef> duplicates;
  if (!s.AllowDuplicates && n > 0) {
    std::size_t kept = 1;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (sorted[i].Key == sorted[kept - 1].Key) duplicates.push_back(sorted[i].Ref);
      else sorted[kept++] = sorted[i];
    }
    sorted = sorted.first(kept);
    std::sort(duplicates.begin(), duplicates.end());
  }
  if (RebuildProgressHook) {
    std::size_t d = 0;
    bool walked = WalkKeys(k, total, [&](RecordRef r, const KeyString& key) {
      if (d == duplicates.size() || duplicates[d] != r) return 1;
      d += 1;
      ReportDuplicate(k, r, key);
      return aborted_ ? -1 : 0;
    });
    if (!walked) return false;
  } else {
    for (RecordRef r : duplicates) {
      GetRecord(fb_, r, NewRecord().data());
      if (!EngineOk) return Abort(CurrentError());
      ReportDuplicate(k, r, KeyOf(k));
      if (aborted_) return false;
    }
  }
  if (!BuildIndexBottomUp(*fb_, k, sorted)) return Abort(CurrentError());
  return true;
}

void Reorganization::ReportDuplicate(KeyNumber k, RecordRef ref, const KeyString& key) {
  ClearStatus();
  const bool created = !messageFile_.IsOpen();
  if (created) {
    CreateFile(messageFile_);
    if (!EngineOk) {
      Abort(MessageFileError());
      return;
    }
  }
  std::string text = "Key ";
  text.append(key.View());
  text += "\r\nwith Number " + std::to_string(k) + " duplicate!\r\nDump follows\r\n";
  static const std::uint8_t lineEnd[2] = {'\r', '\n'};
  if (!WriteMessageText({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ||
      !WriteMessageText(NewRecord()) || !WriteMessageText(lineEnd)) {
    Abort(MessageFileError());
    return;
  }
  // The report is the record's only copy once it is out of the data file: durable first.
  FlushFile(messageFile_);
  if (EngineOk && created) SyncNames({&messageFile_});
  if (!EngineOk) {
    Abort(MessageFileError());
    return;
  }

  // Take the record out of the indexes built so far and out of the data file. These
  // removals are not checked: the record is reported either way.
  for (KeyNumber j = 1; j < k; ++j) DeleteKey(fb_, j, ref, KeyOf(j));
  DeleteRecord(fb_, ref);
  ClearStatus();
}

bool Reorganization::WriteMessageText(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto piece = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), TransferPiece));
    WriteFile(messageFile_, bytes.data(), piece);
    if (!EngineOk) return false;
    bytes = bytes.subspan(piece);
  }
  return true;
}

bool Reorganization::CallProgressHook(KeyNumber k, RecordRef ref, std::int32_t count) {
  return !HookStops(k, ref, count) || Abort(ReorganizationAborted);
}

bool Reorganization::HookStops(KeyNumber k, RecordRef ref, std::int32_t count) {
  if (!RebuildProgressHook) return false;
  std::span<std::uint8_t> record = NewRecord();
  RebuildProgressHook(k, ref, count, record.data(), static_cast<std::uint16_t>(record.size()));
  return !EngineOk;
}

void Reorganization::Finish() {
  ReleaseOldData();
  oldRecord_.Release();
  newRecord_.Release();
  if (messageFile_.IsOpen()) CloseFile(messageFile_);  // a failure here is of no consequence
  ClearStatus();
  // The index is durable before the header that clears the mark is written, and that header
  // before the rebuild answers.
  if (fb_->IndexCount > 0 && FlushIndexes(fb_, false)) FlushFile(fb_->IndexFile);
  if (EngineOk) FlushFileblock(fb_);
  // 10010: an earlier failure left the mark set on purpose; the close says so as 10160.
  if (!EngineOk && EngineError != NeedsRebuild) {
    Abort(CurrentError());
    return;
  }
  ClearStatus();
  CloseFileblock(fb_);
  // A Fileblock that could not be closed is let go: its index is incomplete on disk, and the
  // ModifiedMark left there asks for another rebuild.
  if (!EngineOk) DiscardFileblock(fb_);
}

bool Reorganization::Abort(ErrorCode code) {
  aborted_ = true;
  KeepingStatus([&] {  // keeps DosError and DosFunction of the failing call
    if (saveFile_.IsOpen()) CloseFile(saveFile_);
    ReleaseOldData();
    oldRecord_.Release();
    newRecord_.Release();
    // A data file beside the save file is only part of a copy: it keeps its mark set.
    if (fb_ && !copied_) fb_->RebuildNeeded = true;
    if (fb_) CloseFileblock(fb_);
    if (fb_) DiscardFileblock(fb_);  // the close failed: its index is erased below anyway
    if (messageFile_.IsOpen()) CloseFile(messageFile_);
    DeleteFile(indexFile_);
    SyncNames({&indexFile_});
  });
  SetError(code);
  return false;
}

}  // namespace

void ReorganizeFileblock(std::string_view name, std::int32_t recordLength, std::uint16_t indexCount,
                         const KeyDescription keys[], std::int32_t oldRecordLength,
                         BuildKeyFunction buildKey, AcceptRecordFunction acceptRecord) {
  // One call from start to end: the rebuild moves files and works on the engine's state
  // between the calls it makes, and its hooks call the engine from inside it.
  EngineLock lock;
  Reorganization(recordLength, indexCount, keys, oldRecordLength, buildKey, acceptRecord).Run(name);
}

}  // namespace tamblin
