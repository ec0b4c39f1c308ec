/*
 * Wraps the platform's file calls and reports their failures through DosFunction, DosError and
 * EngineError. An operation records its function code, makes the call and passes the result to
 * Check, which turns it into an engine code; the next step then depends on EngineOk. Transfers by
 * position choose between the bytes held in file.Pending, the file's mapping (reads only), one
 * positioned system call, and a seek followed by a loop of pieces. Flushing and copying are built
 * from these operations. The last functions turn a Fileblock name into the names of its files.
 */
#include "engine/engine_file.h"


#include <algorithm>
#include <cstring>
#include <new>

#include "engine/call_guard.h"
#include "engine/pending_writes.h"
#include "platform/clock.h"
#include "platform/heap.h"

namespace tamblin {

using platform::Files;
namespace sys = platform;

namespace {

// Selects the mapping in Check, since one system result can mean different things: a missing file
// is FileNotFound for Open, but UndefinedAccessError for Create.
enum class Op { Create, Open, Handle, Delete, Rename };

void Record(std::uint16_t function) {
  if (DosError == 0) DosFunction = function;
}

// Maps the result of one system call; returns true on success.
bool Check(int result, Op op) {
  // Answered before DosError is touched, so this failure leaves DosError as it was.
  if (result == sys::DriveNotReady) {
    SetError(DriveNotReady);
    return false;
  }
  if (result == sys::NoError) return true;
  // The first system error stays, but SetError below replaces EngineError every time. Cleanup that
  // must not hide an earlier failure therefore runs under KeepStatus.
  if (DosError == 0) DosError = static_cast<std::uint16_t>(result);
  ErrorCode code = UndefinedAccessError;
  switch (op) {
    case Op::Create:
      if (result == sys::PathNotFound) code = InvalidPathName;
      if (result == sys::TooManyOpenFiles) code = TooManyOpenFiles;
      break;
    case Op::Open:
      if (result == sys::FileNotFound) code = FileNotFound;
      if (result == sys::PathNotFound) code = InvalidPathName;
      if (result == sys::TooManyOpenFiles) code = TooManyOpenFiles;
      if (result == sys::InvalidAccessCode) code = InvalidAccessCode;
      break;
    case Op::Handle:
      if (result == sys::InvalidHandle) code = InvalidHandle;
      break;
    case Op::Delete:
      if (result == sys::FileNotFound) code = FileNotFound;
      if (result == sys::PathNotFound) code = InvalidPathName;
      break;
    case Op::Rename:
      if (result == sys::FileNotFound) code = FileNotFound;
      if (result == sys::PathNotFound || result == sys::NotSameDevice) code = InvalidPathName;
      break;
  }
  SetError(code);
  return false;
}

}  // namespace

// Tells whether the range can be read through the mapping, and asks the system for a longer
// mapping when the range ends past View.Valid. The end is computed in 64 bits because position +
// length may not fit in 32. One refusal sets MapRefused, and ranges past Valid are then not tried
// again until DropView clears it.
bool MapCovers(EngineFile& file, std::int32_t position, std::int32_t length) {
  std::int64_t end = std::int64_t{position} + length;
  if (end <= file.View.Valid) return position >= 0;
  if (file.MapRefused || position < 0) return false;
  if (Files().Map(file.Handle, end, file.View) != sys::NoError) {
    file.MapRefused = true;
    return false;
  }
  return end <= file.View.Valid;  // beyond the end: the system call reports it
}

namespace {

// Runs before a handle is opened, closed or forgotten, because the view shows the file behind the
// old handle. Resetting MapRefused gives the next file its own try at a mapping.
void DropView(EngineFile& file) {
  if (file.View.Reserved != 0) Files().Unmap(file.View);
  file.View = platform::MappedView{};
  file.MapRefused = false;
}

// Reads one piece through the file's mapping; false when the mapping does not cover it (the
// caller reads with a system call). Mapping is an optimisation: its failure is no error.
bool ReadThroughView(EngineFile& file, std::int32_t position, std::int32_t length, void* buffer) {
  if (!MapCovers(file, position, length)) return false;
  Record(FnRead);
  std::uint32_t got = 0;
  if (Check(Files().ReadMapped(file.Handle, file.View, position, buffer,
                               static_cast<std::uint32_t>(length), got),
            Op::Handle) &&
      got < static_cast<std::uint32_t>(length))
    SetError(FileReadError);
  // True even after a failed or short read: the error is set by then, and false would make the
  // caller read again with a system call.
  return true;
}

// A write that reached the file proves it this long.
void NoteWritten(EngineFile& file, std::int64_t end) {
  // Raises Valid so that later reads can use the mapping, but never beyond Reserved. With Valid at
  // 4096 and Reserved at 65536, a write ending at 8192 moves Valid to 8192, and one ending at
  // 70000 moves it to 65536.
  if (end > file.View.Valid && file.View.Reserved != 0)
    file.View.Valid = end < file.View.Reserved ? end : file.View.Reserved;
}

// Names may separate directories with "\" as well as "/"; the system takes "/" alone.
std::string SystemName(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool HasControl(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a byte of 0x80 or more, as in a UTF-8 name, would be negative and pass
    // for a control character without this cast.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

bool FitsFileName(std::string_view name) {
  if (name.size() > MaxFileName || HasControl(name)) {
    SetError(InvalidPathName);
    return false;
  }
  return true;
}

// The last component of a name (after "/" or "\") without its extension.
std::string_view BaseOf(std::string_view name) {
  // The dot is looked for after the last separator only: "dir.x/data.old" gives "data", and ".DAT"
  // gives an empty base.
  auto slash = name.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = last.find_last_of('.');
  return dot == std::string_view::npos ? last : last.substr(0, dot);
}

}  // namespace

// Gives the file a name without opening it. Handle is set to -1 without a close, so a file that is
// still open has to be closed first. A refused name leaves Name empty.
bool AssignName(EngineFile& file, std::string_view name) {
  DropView(file);
  file.Handle = -1;
  if (!FitsFileName(name)) {
    file.Name[0] = 0;
    return false;
  }
  std::string path = SystemName(name);
  // FitsFileName has limited the length to MaxFileName and refused 0 bytes as control characters,
  // so the C string is the whole name and the extra byte copied is its terminator.
  std::memcpy(file.Name, path.c_str(), path.size() + 1);
  return true;
}

// A missing file leaves a DosError but no EngineError, so false alone is not a failure. A name
// that is too long also answers false quietly, while one with a control character sets
// InvalidPathName through AssignName.
bool FileExists(std::string_view name) {
  EngineFile file;
  if (name.size() > MaxFileName || !AssignName(file, name)) return false;
  std::string path(file.Name);
  Record(FnAttributes);
  std::uint16_t attributes = 0;
  int r = Files().Attributes(path.c_str(), attributes);
  if (r == sys::DriveNotReady) {
    SetError(DriveNotReady);
    return false;
  }
  if (r != sys::NoError) {
    if (DosError == 0) DosError = static_cast<std::uint16_t>(r);
    return false;
  }
  return true;
}

bool RegularOrAbsent(std::string_view name) {
  EngineFile file;
  if (!AssignName(file, name)) return false;
  std::uint16_t attributes = 0;
  int r = Files().Attributes(file.Name, attributes);
  if (r == sys::DriveNotReady) {
    SetError(DriveNotReady);
    return false;
  }
  // A query that fails counts as absent and leaves DosError alone. What is refused is a name that
  // exists but lacks FileAttribute.
  if (r != sys::NoError || (attributes & sys::FileAttribute)) return true;
  Record(FnAttributes);
  if (DosError == 0) DosError = sys::AccessDenied;
  SetError(UndefinedAccessError);
  return false;
}

void CreateFile(EngineFile& file) {
  DropView(file);
  Record(FnCreate);
  platform::OsHandle h = -1;
  // Handle changes only on success; after a failure it still has the -1 that AssignName gave it,
  // unless the caller has set it since.
  if (Check(Files().Create(file.Name, h), Op::Create)) file.Handle = h;
}

void OpenFile(EngineFile& file, bool shared, bool readOnly) {
  DropView(file);
  // These bits go into DosFunction alone; the platform call is told only readOnly. A shared open
  // for writing gives 2 | 0x80 | 0x40 = 0xC2, so DosFunction becomes 0x3DC2.
  std::uint16_t mode = (readOnly ? 0 : 2) | 0x80 | (shared ? 0x40 : 0);
  Record(static_cast<std::uint16_t>(FnOpen | mode));
  platform::OsHandle h = -1;
  if (Check(Files().Open(file.Name, readOnly, h), Op::Open)) file.Handle = h;
}

void LockFile(EngineFile& file, bool exclusive) {
  Record(FnLock);
  // Lock remembers the mode, 2 for exclusive and 1 for shared, so that a flush that has to reopen
  // the file can take the same lock again.
  if (Check(Files().Lock(file.Handle, exclusive), Op::Handle)) file.Lock = exclusive ? 2 : 1;
}

void CloseFile(EngineFile& file) {
  DropView(file);
  Record(FnClose);
  if (Check(Files().Close(file.Handle), Op::Handle)) {
    file.Handle = -1;
    file.Lock = 0;
  }
}

// Answers false without setting an error when the name is already taken. A false answer with
// EngineOk false is a real failure, so callers need to look at both.
bool CreateNewFile(EngineFile& file) {
  Record(FnCreate);
  int r = Files().CreateNew(file.Name, file.Handle);
  if (r == sys::FileExists) return false;
  return Check(r, Op::Create);
}

// Hands back the platform's result and leaves EngineError alone: whether a range that could not be
// locked is a failure is for the caller to judge.
int LockFileRange(EngineFile& file, std::int64_t start, std::int64_t length, platform::RangeMode mode) {
  Record(FnLock);
  int r = Files().LockRange(file.Handle, start, length, mode);
  if (r != sys::NoError && DosError == 0) DosError = static_cast<std::uint16_t>(r);
  return r;
}

// False when the range is free and also when the test itself failed; EngineOk tells the two apart.
bool RangeHeldElsewhere(EngineFile& file, std::int64_t start, std::int64_t length, bool exclusive) {
  Record(FnLock);
  bool held = false;
  return Check(Files().TestRange(file.Handle, start, length, exclusive, held), Op::Handle) && held;
}

void ProbeFileLock(EngineFile& file) {
  Record(FnLock);
  Check(Files().ProbeLock(file.Handle), Op::Handle);
}

// A failed query answers false as well, with the error set.
bool StillNamed(EngineFile& file) {
  Record(FnAttributes);
  bool same = false;
  return Check(Files().SameFile(file.Handle, file.Name, same), Op::Handle) && same;
}

void DeleteFile(EngineFile& file) {
  Record(FnDelete);
  Check(Files().Delete(file.Name), Op::Delete);
}

// Only the name on disk changes: file.Name keeps the old one.
void RenameFile(EngineFile& file, std::string_view newName) {
  if (!FitsFileName(newName)) return;
  std::string to = SystemName(newName);
  Record(FnRename);
  Check(Files().Rename(file.Name, to.c_str()), Op::Rename);
}

void SeekFile(EngineFile& file, std::int32_t position) {
  Record(FnSeek);
  std::int64_t at = 0;
  Check(Files().Seek(file.Handle, position, sys::SeekFrom::Begin, at), Op::Handle);
}

// Moves the file position to the end, so a sequential read or write afterwards needs a seek first.
// Held writes count towards the size: with 4096 bytes in the file and Pending->End() at 6000, the
// answer is 6000. On failure size is not assigned.
void FileSize(EngineFile& file, std::int32_t& size) {
  Record(FnSeekEnd);
  std::int64_t at = 0;
  if (Check(Files().Seek(file.Handle, 0, sys::SeekFrom::End, at), Op::Handle)) {
    if (file.Pending) at = std::max(at, file.Pending->End());
    size = static_cast<std::int32_t>(at);
  }
}

// Reads from the current position and does not look at file.Pending. Fewer bytes than asked for is
// no error here, which lets CopyFile find the end of its source; ReadExact turns the same result
// into FileReadError.
void ReadFile(EngineFile& file, void* buffer, std::uint16_t count, std::uint16_t& got) {
  Record(FnRead);
  std::uint32_t n = 0;
  got = 0;
  if (Check(Files().Read(file.Handle, buffer, count, n), Op::Handle))
    got = static_cast<std::uint16_t>(n);
}

void ReadExact(EngineFile& file, void* buffer, std::uint16_t count) {
  std::uint16_t got = 0;
  ReadFile(file, buffer, count, got);
  if (EngineOk && got < count) SetError(FileReadError);
}

void WriteFile(EngineFile& file, const void* buffer, std::uint16_t count) {
  if (count == 0) file.View.Valid = 0;  // the file is cut: what lies beyond is unknown
  Record(FnWrite);
  std::uint32_t n = 0;
  if (Check(Files().Write(file.Handle, buffer, count, n), Op::Handle) && n < count)
    SetError(FileWriteError);
}

// Writes the pieces at the current position, so the caller seeks first. The lengths are summed in
// 32 bits and must not exceed that. View.Valid is not raised here.
void WriteGathered(EngineFile& file, std::span<const platform::WritePiece> pieces) {
  std::uint32_t total = 0;
  for (const platform::WritePiece& piece : pieces) total += piece.Length;
  if (total == 0) return;
  Record(FnWrite);
  std::uint32_t n = 0;
  if (Check(Files().WriteGathered(file.Handle, pieces, n), Op::Handle) && n < total)
    SetError(FileWriteError);
}

void PrefetchAt(EngineFile& file, std::int32_t position, std::int32_t length) {
  // Does nothing for a range past Valid, instead of extending the mapping, and sets no error:
  // reading ahead is only a hint.
  if (file.ReadMapped && std::int64_t{position} + length <= file.View.Valid)
    Files().Prefetch(file.View, position, static_cast<std::uint32_t>(length));
}

namespace {
void ReadFromFile(EngineFile& file, std::int32_t position, std::int32_t length, void* buffer);
}  // namespace

// A write held back (EngineFile::Pending); null data writes zeros. Memory that runs out
// fails the write as a full disk would.
void HoldWrite(EngineFile& file, std::int32_t position, std::int32_t length, const void* data) {
  try {
    if (data) file.Pending->Write(position, data, length);
    else file.Pending->WriteZeros(position, length);
  } catch (const std::bad_alloc&) {
    SetError(NoMemory);
  }
}

void ReadAt(EngineFile& file, std::int32_t position, std::int32_t length, void* buffer) {
  if (file.Pending && length > 0 && file.Pending->Overlaps(position, length)) {
    // Held bytes are newer than those in the file, so a range that touches them is read through
    // Pending. The callback fetches stretches from the file and returns EngineOk, so that a failed
    // file read shows up there.
    file.Pending->Read(position, length, buffer, [&](std::int64_t at, std::int64_t n, std::uint8_t* into) {
      ReadFromFile(file, static_cast<std::int32_t>(at), static_cast<std::int32_t>(n), into);
      return EngineOk;
    });
    return;
  }
  ReadFromFile(file, position, length, buffer);
}

namespace {

void ReadFromFile(EngineFile& file, std::int32_t position, std::int32_t length, void* buffer) {
  if (length > 0 && length <= TransferPiece) {
    if (file.ReadMapped && ReadThroughView(file, position, length, buffer)) return;
    // One piece, as records and pages always are: seek and read in one service call.
    Record(FnRead);
    std::uint32_t got = 0;
    if (Check(Files().ReadAt(file.Handle, position, buffer, static_cast<std::uint32_t>(length), got),
              Op::Handle) &&
        got < static_cast<std::uint32_t>(length))
      SetError(FileReadError);
    return;
  }
  // Reached by transfers longer than TransferPiece, and by a length of 0 or less, for which the
  // seek is all that happens.
  SeekFile(file, position);
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (EngineOk && length > 0) {
    // The cast relies on TransferPiece fitting in 16 bits.
    auto piece = static_cast<std::uint16_t>(std::min(length, TransferPiece));
    ReadExact(file, p, piece);
    p += piece;
    length -= piece;
  }
}

}  // namespace

void WriteAt(EngineFile& file, std::int32_t position, std::int32_t length, const void* buffer) {
  // Comes before the split into pieces because a held write is taken in one go whatever its
  // length. The file and its view stay untouched until the held bytes are written.
  if (file.Pending) return HoldWrite(file, position, length, buffer);
  if (length > 0 && length <= TransferPiece) {
    Record(FnWrite);
    std::uint32_t written = 0;
    if (Check(Files().WriteAt(file.Handle, position, buffer, static_cast<std::uint32_t>(length),
                              written),
              Op::Handle)) {
      if (written < static_cast<std::uint32_t>(length)) SetError(FileWriteError);
      // Takes the count written and not the length asked for: after a short write only the bytes
      // that arrived prove how long the file is.
      NoteWritten(file, std::int64_t{position} + written);
    }
    return;
  }
  SeekFile(file, position);
  auto* p = static_cast<const std::uint8_t*>(buffer);
  while (EngineOk && length > 0) {
    // The loop condition keeps piece at 1 or more, so WriteFile never gets the count of 0 that
    // cuts the file.
    auto piece = static_cast<std::uint16_t>(std::min(length, TransferPiece));
    WriteFile(file, p, piece);
    p += piece;
    length -= piece;
  }
}

void ZeroFill(EngineFile& file, std::int32_t position, std::int32_t length) {
  static const std::uint8_t zeros[ZeroPiece] = {};
  if (file.Pending) return HoldWrite(file, position, length, nullptr);
  SeekFile(file, position);
  // The comparison is strict, so the last piece is left to the line after the loop: a length of 2
  // * ZeroPiece takes one round here and one full piece there. A length of 0 must write nothing,
  // since WriteFile cuts the file on a count of 0.
  while (EngineOk && length > ZeroPiece) {
    WriteFile(file, zeros, ZeroPiece);
    length -= ZeroPiece;
  }
  if (EngineOk && length > 0) WriteFile(file, zeros, static_cast<std::uint16_t>(length));
}

void WriteZeros(EngineFile& file, std::int32_t position, std::int32_t length) {
  static const std::uint8_t zeros[TransferPiece] = {};
  if (file.Pending) return HoldWrite(file, position, length, nullptr);
  // Lengths outside 1..TransferPiece go to ZeroFill. The others take the single positioned write
  // of WriteAt, which also raises View.Valid when the file is mapped.
  if (length <= 0 || length > TransferPiece) return ZeroFill(file, position, length);
  WriteAt(file, position, length, zeros);
}

namespace {

// Flushes a file the system did not commit: closing a duplicate handle, or (when no handle is
// left for one) closing and opening the file again, unless failHard.
void FlushWithoutCommit(EngineFile& file, bool& flushedInPlace, bool failHard) {
  Record(FnDuplicate);
  platform::OsHandle dup = -1;
  int r = Files().Duplicate(file.Handle, dup);
  if (r == sys::NoError) {
    // Set before the close, because file.Handle stays open whether or not closing the duplicate
    // succeeds.
    flushedInPlace = true;
    Record(FnClose);
    int c = Files().Close(dup);
    if (c != sys::NoError) {
      if (DosError == 0) DosError = static_cast<std::uint16_t>(c);
      SetError(c == sys::InvalidHandle ? InvalidHandle : UndefinedAccessError);
    }
    return;
  }
  flushedInPlace = false;
  // No duplicate could be made. With failHard the file stays open under its handle and the flush
  // fails; otherwise the handle is given up and replaced below.
  if (failHard) {
    if (DosError == 0) DosError = static_cast<std::uint16_t>(r);
    SetError(NoHandlesForFlush);
    return;
  }
  // Saved first because CloseFile sets Lock to 0. From the close until LockFile succeeds the file
  // is not locked, and if the reopening fails, Handle stays at -1.
  std::int8_t lock = file.Lock;
  CloseFile(file);
  if (EngineOk) OpenFile(file, false, false);
  if (EngineOk && lock) LockFile(file, lock == 2);  // the close gave the lock up
}

// The rest of a flush once the system answered the file's commit with `c`.
void FinishFlush(EngineFile& file, int c, bool& flushedInPlace, bool failHard) {
  if (c == sys::NoError || sys::CommitLostWrites(c)) {
    flushedInPlace = true;
    // The system has dropped what it could not write back: closing a duplicate now would
    // report success over the loss.
    if (c != sys::NoError) Check(c, Op::Handle);
    return;
  }
  // Remembered so that ProbeCommit can answer for this file without asking the system again.
  file.CommitRefused = true;
  FlushWithoutCommit(file, flushedInPlace, failHard);
}

}  // namespace

// Makes durable what has already been written to the file; bytes still in file.Pending are not
// written here and have to go out beforehand. flushedInPlace comes back false when no duplicate
// handle could be had, in which case the file may have been closed and reopened.
void FlushFile(EngineFile& file, bool& flushedInPlace, bool failHard) {
  if (!Engine.CommitAvailable) return FlushWithoutCommit(file, flushedInPlace, failHard);
  Record(FnCommit);
  FinishFlush(file, Files().Commit(file.Handle), flushedInPlace, failHard);
}

void FlushFilesTogether(EngineFile& first, EngineFile& second) {
  if (!Engine.CommitAvailable) {
    FlushFile(first);
    if (EngineOk) FlushFile(second);
    return;
  }
  const platform::OsHandle handles[2] = {first.Handle, second.Handle};
  int answers[2] = {};
  Record(FnCommit);
  Files().CommitTogether(handles, answers);
  bool inPlace = true;
  FinishFlush(first, answers[0], inPlace, first.FailHardFlush);
  // After a failure of the first file the second answer is not looked at, so the error reported is
  // the first file's.
  if (EngineOk) FinishFlush(second, answers[1], inPlace, second.FailHardFlush);
}

void FlushFile(EngineFile& file) {
  bool inPlace = true;
  FlushFile(file, inPlace, file.FailHardFlush);
}

void SyncDirectoryOf(std::string_view name) {
  if (!FitsFileName(name)) return;
  std::string path = SystemName(name);
  Record(FnCommit);
  int r = Files().SyncDirectory(path.c_str());
  // EINVAL is how a file system says that it cannot sync a directory, which is not treated as a
  // failure. System error numbers arrive here with ErrnoBase added.
  if (r == sys::ErrnoBase + EINVAL) return;
  Check(r, Op::Handle);
}

bool FileCanSync(std::string_view name) {
  EngineFile file;
  // Starts as true, so a file that cannot be named or opened is not reported as unable to sync.
  // KeepingStatus then puts back the status from before the probe.
  bool syncs = true;
  KeepingStatus([&] {
    if (!AssignName(file, name)) return;
    OpenFile(file, false, true);
    if (!EngineOk) return;
    syncs = ProbeCommit(file);
    CloseFile(file);
  });
  return syncs;
}

bool ProbeCommit(EngineFile& file) {
  if (!Engine.CommitAvailable) return false;  // no commit at all: nothing is made durable
  // A file that is not open cannot be asked, so the answer is true unless an earlier commit was
  // refused.
  if (!file.IsOpen() || file.CommitRefused) return !file.CommitRefused;
  int c = Files().Commit(file.Handle);
  // Lost writes do not count as a refusal: they show that the system does carry out commits for
  // this file.
  if (c != sys::NoError && !sys::CommitLostWrites(c)) file.CommitRefused = true;
  return !file.CommitRefused;
}

void CopyAccess(std::string_view from, std::string_view to) {
  EngineFile source, target;
  if (!AssignName(source, from) || !AssignName(target, to)) return;
  Record(FnSetAttributes);
  int r = Files().CopyAccess(source.Name, target.Name);
  // A failed copy of the access rights shows in DosError only, and the caller's work goes on. A
  // name that AssignName refuses does set an error.
  if (r != sys::NoError && DosError == 0) DosError = static_cast<std::uint16_t>(r);
}

// Copies in chunks from a source opened read-only to a newly created destination. The failure
// paths close what is open and keep the first error. The source is deleted only after both closes
// have succeeded, since closing the destination can still report a failure.
void CopyFile(std::string_view source, std::string_view destination, bool deleteSource) {
  EngineFile from, to;
  if (!AssignName(from, source) || !AssignName(to, destination)) return;
  OpenFile(from, false, true);
  if (!EngineOk) return;
  CreateFile(to);
  if (!EngineOk) {
    KeepingStatus([&] { CloseFile(from); });
    return;
  }
  std::size_t size = 0;
  std::size_t largest = platform::HeapLargestBlock();
  // The buffer is a multiple of 2048 bytes and at most 0xF800 = 63488, which fits the 16-bit count
  // of ReadFile. A largest block of 10000 gives 10000 / 2048 = 4, so 8192 bytes. Below 2048 size
  // stays 0 and the copy ends with CopyBufferMissing.
  if (largest > 63487) size = 0xF800;
  else if (largest >= 2048) size = largest / 2048 * 2048;
  platform::HeapBlock buffer;
  if (size) buffer.Allocate(size);
  auto closeBoth = [&] {
    KeepStatus failure;
    CloseFile(from);
    CloseFile(to);
  };
  if (!buffer) {
    closeBoth();
    SetError(CopyBufferMissing);
    return;
  }
  for (;;) {
    std::uint16_t got = 0;
    ReadFile(from, buffer.Data(), static_cast<std::uint16_t>(size), got);
    if (!EngineOk) break;
    // An empty read is the end of the source; it must not reach WriteFile, where a count of 0 cuts
    // the file.
    if (got == 0) break;
    WriteFile(to, buffer.Data(), got);
    if (!EngineOk) break;
  }
  buffer.Release();
  if (!EngineOk) {
    closeBoth();
    return;
  }
  CloseFile(from);
  if (!EngineOk) {
    KeepingStatus([&] { CloseFile(to); });
    return;
  }
  CloseFile(to);
  if (EngineOk && deleteSource) DeleteFile(from);
}

// Splits at the first ";" only: " data ; index ; save " is packed to "data;index;save" and gives
// "data" and "index;save". Without a ";" both results are the whole name. They are filled in even
// when an inner blank makes the answer false.
bool SplitFileblockName(std::string_view name, std::string& first, std::string& rest) {
  // Blanks at either end of a part (and so around each ";") are dropped. A blank inside a
  // part is part of a file name on this platform; dropping it would name another file, so
  // such a name is refused.
  std::string packed;
  packed.reserve(name.size());
  bool innerBlank = false;
  for (std::size_t start = 0;;) {
    auto semi = name.find(';', start);
    // After the last ";" semi is npos, which as a length takes the rest of the name.
    std::string_view part = name.substr(start, semi == std::string_view::npos ? semi : semi - start);
    auto from = part.find_first_not_of(' ');
    part = from == std::string_view::npos ? std::string_view() : part.substr(from, part.find_last_not_of(' ') - from + 1);
    if (part.find(' ') != std::string_view::npos) innerBlank = true;
    packed.append(part);
    if (semi == std::string_view::npos) break;
    packed.push_back(';');
    start = semi + 1;
  }
  auto semi = packed.find(';');
  if (semi == std::string::npos) {
    first = rest = packed;
  } else {
    first = packed.substr(0, semi);
    rest = packed.substr(semi + 1);
  }
  // Has no effect for ResolveFileblockNames, which has already checked the length of the whole
  // name.
  if (first.size() > MaxFileblockName) first.resize(MaxFileblockName);
  if (rest.size() > MaxFileblockName) rest.resize(MaxFileblockName);
  if (innerBlank) {
    SetError(InvalidPathName);
    return false;
  }
  return true;
}

// Replaces an extension or adds one: with "DAT", "data.old" becomes "data.DAT" and "dir.x/data"
// becomes "dir.x/data.DAT".
std::string ForceExtension(std::string_view name, std::string_view extension) {
  std::string result(name);
  auto dot = result.find_last_of('.');
  // A dot followed by a directory separator belongs to a directory name.
  bool hasExtension = dot != std::string::npos &&
                      result.find_first_of("\\/", dot) == std::string::npos;
  if (hasExtension) result.resize(dot + 1);
  else result.push_back('.');
  result.append(extension);
  // Longer names are refused by AssignName, never cut into another file's name.
  return result;
}

bool CheckFileblockName(std::string_view name) {
  if (name.size() > MaxFileblockName) {
    SetError(InvalidPathName);
    return false;
  }
  return true;
}

// From "a" come a.DAT, a.IX, a.DIA, a.SAV and a.MSG; "a;b" changes only the index file, to b.IX,
// and "a;b;c" also makes the save file c.SAV. names is cleared first and may be partly filled when
// the answer is false.
bool ResolveFileblockNames(std::string_view name, FileblockFileNames& names) {
  names = FileblockFileNames{};
  if (!CheckFileblockName(name)) return false;
  std::string rest, save;
  if (!SplitFileblockName(name, names.DataName, rest)) return false;
  // Stands when there is no third part. The second split below needs no test of its result, since
  // the first has already refused a blank inside a part.
  names.IndexName = rest;
  // data;index;save: the index name ends at the next ";".
  if (rest.find(';') != std::string::npos) SplitFileblockName(rest, names.IndexName, save);
  names.SaveName = save.empty() ? names.DataName : save;
  names.SeparateSaveName = !save.empty();
  for (const std::string* part : {&names.DataName, &names.IndexName, &names.SaveName}) {
    // A part that is empty or whose base is only dots names no file: "data;" leaves IndexName
    // empty and is refused here.
    if (BaseOf(*part).find_first_not_of('.') == std::string_view::npos || HasControl(*part)) {
      SetError(InvalidPathName);
      return false;
    }
  }
  names.Data = ForceExtension(names.DataName, "DAT");
  names.Index = ForceExtension(names.IndexName, "IX");
  names.Dialog = ForceExtension(names.DataName, "DIA");
  names.Save = ForceExtension(names.SaveName, "SAV");
  names.Message = ForceExtension(names.DataName, "MSG");
  // The save file is the rebuild's alone, and it checks that name itself.
  for (const std::string* n : {&names.Data, &names.Index, &names.Dialog}) {
    if (n->size() > MaxFileName) {
      SetError(InvalidPathName);
      return false;
    }
  }
  return true;
}

std::int32_t TimeOfDayMs() {
  return platform::CurrentClock().TimeOfDayMs();
}

void Delay(std::int32_t ms) {
  // Waits are capped at one hour, 3600000 ms; zero and negative values return at once.
  if (ms > 3'600'000) ms = 3'600'000;
  if (ms <= 0) return;
  platform::CurrentClock().SleepMs(ms);
}

}  // namespace tamblin
