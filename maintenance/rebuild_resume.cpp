/*
 * Decides whether the data file beside a save file is disposable, and removes it if so. Both entry
 * points resolve the names, stop when either file is absent, open the data file and hand it to
 * Classify, which judges the header first and compares contents last. Failures travel in the
 * engine's status, so a returned value counts as a verdict only while EngineOk holds.
 */
#include "maintenance/rebuild_resume.h"

#include <algorithm>
#include <cstring>

#include "engine/data_header.h"
#include "engine/engine_file.h"
#include "engine/call_guard.h"

namespace tamblin {

namespace {

bool Resolve(std::string_view name, FileblockFileNames& names) {
  ClearStatus();
  if (!Engine.EngineInitialised) {
    SetError(NotInitialised);
    return false;
  }
  return ResolveFileblockNames(name, names) && RegularOrAbsent(names.Data) &&
         RegularOrAbsent(names.Save);
}

// True when the file `name` holds exactly the bytes of the open file `data`.
bool SameBytes(EngineFile& data, std::int32_t size, const char* name) {
  EngineFile other;
  AssignName(other, name);
  OpenFile(other, false, true);
  if (!EngineOk) return false;
  std::int32_t otherSize = 0;
  FileSize(other, otherSize);
  // Unequal lengths settle the question without reading a byte. Otherwise the loop compares in
  // pieces: 10000 bytes go as 4096, 4096 and 1808, stopping at the first difference or read error.
  bool same = EngineOk && otherSize == size;
  constexpr std::uint16_t Piece = 4096;
  std::uint8_t a[Piece], b[Piece];
  for (std::int32_t at = 0; same && at < size; at += Piece) {
    auto n = static_cast<std::int32_t>(std::min<std::int32_t>(Piece, size - at));
    ReadAt(data, at, n, a);
    if (EngineOk) ReadAt(other, at, n, b);
    same = EngineOk && std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
  }
  KeepingStatus([&] { CloseFile(other); });
  return same;
}

// The data file's header and length, read through an open the caller holds.
DataBesideSave Classify(EngineFile& data, const FileblockFileNames& names) {
  std::int32_t size = 0;
  FileSize(data, size);
  // PartialCopy here is a placeholder, not permission to delete: DiscardPartialCopy also requires
  // EngineOk before it removes the file.
  if (!EngineOk) return DataBesideSave::PartialCopy;
  std::uint8_t bytes[DataHeader::EncodedLength] = {};
  std::uint16_t got = 0;
  SeekFile(data, 0);
  if (EngineOk) ReadFile(data, bytes, DataHeader::EncodedLength, got);
  if (!EngineOk) return DataBesideSave::PartialCopy;
  if (got < DataHeader::EncodedLength) return DataBesideSave::PartialCopy;
  DataHeader h;
  h.DecodeFrom(bytes);
  // The make's file, before the rebuild's mark reached it, is a header with no slot.
  bool ownRecords = h.ModifiedMark == DataHeader::ModifiedMarkClear &&
                    h.RecordLength >= MinRecordLength && (h.SlotCount > 0 || size > h.RecordLength);
  // The header alone settles this case, so the full comparison below runs just for a file that
  // looks finished.
  if (!ownRecords) return DataBesideSave::PartialCopy;
  // A save file on another drive is a whole copy of the data file before the data file goes.
  bool copied = SameBytes(data, size, names.Save.c_str());
  if (!EngineOk) return DataBesideSave::OwnRecords;
  return copied ? DataBesideSave::PartialCopy : DataBesideSave::OwnRecords;
}

}  // namespace

DataBesideSave ExamineDataBesideSave(std::string_view name) {
  FileblockFileNames names;
  if (!Resolve(name, names)) return DataBesideSave::NoSaveFile;
  if (!FileExists(names.Save)) return DataBesideSave::NoSaveFile;
  if (!FileExists(names.Data)) return DataBesideSave::NoDataFile;
  EngineFile data;
  AssignName(data, names.Data);
  OpenFile(data, false, true);
  if (!EngineOk) return DataBesideSave::OwnRecords;  // cannot tell: never removed
  DataBesideSave found = Classify(data, names);
  KeepingStatus([&] { CloseFile(data); });
  return found;
}

void DiscardPartialCopy(std::string_view name) {
  FileblockFileNames names;
  if (!Resolve(name, names)) return;
  if (!FileExists(names.Save) || !FileExists(names.Data)) return;
  EngineFile data;
  AssignName(data, names.Data);
  OpenFile(data, false, true);
  if (EngineOk) LockFile(data, true);
  if (!EngineOk) {
    KeepingStatus([&] {
      if (data.IsOpen()) CloseFile(data);
    });
    if (EngineError == UndefinedAccessError) SetError(LockPreventsWrite);
    return;
  }
  // Classified afresh under the exclusive lock, because an answer from ExamineDataBesideSave may
  // be outdated by the time the removal starts.
  DataBesideSave found = Classify(data, names);
  if (EngineOk && found == DataBesideSave::PartialCopy) DeleteFile(data);
  // EngineOk is tested again since the deletion may have failed; the directory is synced only
  // after a deletion that succeeded.
  if (EngineOk && found == DataBesideSave::PartialCopy) SyncDirectoryOf(names.Data);
  KeepingStatus([&] { CloseFile(data); });
  if (EngineOk && found == DataBesideSave::OwnRecords) SetError(DataAndSaveFileExist);
}

}  // namespace tamblin
