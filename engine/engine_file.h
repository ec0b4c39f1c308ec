// The file access layer: every byte the engine moves goes through these operations, which
// record the system call in DosFunction and map a system failure onto an engine code.
// No operation here runs the call guard; guarded operations call them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/dos_functions.h"  // the codes recorded in DosFunction
#include "platform/file_services.h"

namespace tamblin {

class PendingWrites;

struct EngineFile {
  platform::OsHandle Handle = -1;  // -1 = not open
  char Name[65] = {};              // up to 64 characters and a NUL
  std::int8_t Lock = 0;            // the lock this open holds: 0 none, 1 shared, 2 exclusive
  // Reads through a mapping (the data file of an open Fileblock): set by the opener. The view
  // belongs to the handle and goes with it at close; a file whose mapping was refused reads
  // with system calls until it is opened again.
  bool ReadMapped = false;
  // The system refused to commit this file (fdatasync answers EINVAL or EROFS: a file system
  // that cannot sync). Flushes fall back to closing a duplicate handle, which makes nothing
  // durable; FileblockCanSync reports it.
  bool CommitRefused = false;
  bool MapRefused = false;
  // A file of a shared Fileblock: a flush never closes and opens it again, which would give
  // up its byte-range locks; without a handle to spare it fails with 10150.
  bool FailHardFlush = false;
  platform::MappedView View;
  // Writes held back from the file (engine/pending_writes.h), or null: while set, ReadAt,
  // WriteAt, ZeroFill, WriteZeros and FileSize go through it, and nothing reaches the file.
  PendingWrites* Pending = nullptr;
  bool IsOpen() const { return Handle != -1; }
};

// Copies the name and marks the file closed. A name longer than 64 characters is refused
// with 9900 ("Invalid path name") rather than cut into the name of another file, and so is
// one holding a control character: a NUL would end it early, making two names one file.
bool AssignName(EngineFile& file, std::string_view name);
bool FileExists(std::string_view name);
// False, with 10140 and DosError 5 (access denied), when something of that name exists that
// is not a regular file (a directory, a symbolic link, a device): the engine writes, renames
// and replaces only files of its own. True when it is a regular file or absent.
bool RegularOrAbsent(std::string_view name);

void CreateFile(EngineFile& file);
void OpenFile(EngineFile& file, bool shared, bool readOnly);
void CloseFile(EngineFile& file);
// Takes the file's lock (exclusive or shared) for as long as it stays open, so that no other
// program opens it meanwhile. A lock another program holds gives 10140, with DosError 32
// (sharing violation), which callers take for "in use by another program".
void LockFile(EngineFile& file, bool exclusive);
void DeleteFile(EngineFile& file);
// Creates the file only if nothing of its name exists; false with a clear status when
// something does (another program created it first).
bool CreateNewFile(EngineFile& file);

// Byte-range locks of this open of the file (platform::FileServices::LockRange), never
// waiting. Each answers the system's result (SharingViolation: another open holds a lock in
// the way) and records a failure in DosError; the caller names the engine's code for it.
int LockFileRange(EngineFile& file, std::int64_t start, std::int64_t length, platform::RangeMode mode);
// Whether another open holds a lock that one of that mode over the range would meet; false
// with the status set when the system cannot say.
bool RangeHeldElsewhere(EngineFile& file, std::int64_t start, std::int64_t length, bool exclusive);
// Whether another open holds the whole-file lock of LockFile (10140, DosError 32, when one
// does), without keeping it.
void ProbeFileLock(EngineFile& file);
// Whether the open file is still the one its name names.
bool StillNamed(EngineFile& file);
void RenameFile(EngineFile& file, std::string_view newName);
void SeekFile(EngineFile& file, std::int32_t position);
void FileSize(EngineFile& file, std::int32_t& size);
void ReadFile(EngineFile& file, void* buffer, std::uint16_t count, std::uint16_t& got);
void ReadExact(EngineFile& file, void* buffer, std::uint16_t count);
void WriteFile(EngineFile& file, const void* buffer, std::uint16_t count);
// The pieces one after another at the current position, in one call of the file services
// (one system call), with the codes WriteFile gives: a failure is mapped as WriteFile maps it,
// a write cut short is FileWriteError. Pieces of 0 bytes in all write nothing (they do not cut
// the file, as WriteFile of 0 bytes does).
void WriteGathered(EngineFile& file, std::span<const platform::WritePiece> pieces);

// True when the file's view covers length bytes at position, mapping the file or growing the
// view first when the file has grown past it. Mapping is an optimisation: a refusal is no
// error (the file reads with system calls from then on, MapRefused) and leaves the status.
bool MapCovers(EngineFile& file, std::int32_t position, std::int32_t length);

// A hint that the bytes at position will be read soon (through the file's mapping).
void PrefetchAt(EngineFile& file, std::int32_t position, std::int32_t length);

// Positioned transfers in pieces of at most 65,520 bytes.
constexpr std::int32_t TransferPiece = 65520;
void ReadAt(EngineFile& file, std::int32_t position, std::int32_t length, void* buffer);
void WriteAt(EngineFile& file, std::int32_t position, std::int32_t length, const void* buffer);
// Writes zeros from a 1,536-byte buffer.
constexpr std::int32_t ZeroPiece = 1536;
void ZeroFill(EngineFile& file, std::int32_t position, std::int32_t length);
// The same bytes in one positioned write when they fit one piece (a new index row), else
// ZeroFill.
void WriteZeros(EngineFile& file, std::int32_t position, std::int32_t length);

// Makes written data durable. flushedInPlace is false when the file had to be closed and
// opened again, which leaves its position at 0.
void FlushFile(EngineFile& file, bool& flushedInPlace, bool failHard);
void FlushFile(EngineFile& file);
// Flushes two files as FlushFile does each, their commits running at the same time (so the
// wait is about that of the slower one, not of both); no order holds between the two, both
// are durable when it returns. A failure is that of the first file, else of the second.
void FlushFilesTogether(EngineFile& first, EngineFile& second);
// Makes durable the directory entry of the file `name` names: its create, its rename to that
// name or a delete of it. A directory the system cannot sync (EINVAL) is taken as synced,
// there being nothing more to do for it.
void SyncDirectoryOf(std::string_view name);
// Asks the system to commit an open file, only to learn whether it can (CommitRefused); true
// when it can. The status is not touched: nothing waits on the answer.
bool ProbeCommit(EngineFile& file);
// The same for a file by name, opened read-only for the question; true when it is absent or
// cannot be opened (nothing is known against it).
bool FileCanSync(std::string_view name);

void CopyFile(std::string_view source, std::string_view destination, bool deleteSource);
// Gives `to` the access rights of `from`; a failure is only recorded in DosError.
void CopyAccess(std::string_view from, std::string_view to);

// Names. A Fileblock name is data[;index[;save]]. Splitting drops the blanks at either end of
// each part and refuses (9900) a name with a blank inside a part; first and rest are filled
// either way.
bool SplitFileblockName(std::string_view name, std::string& first, std::string& rest);
std::string ForceExtension(std::string_view name, std::string_view extension);
// Refuses (9900) a Fileblock name longer than 192 characters.
bool CheckFileblockName(std::string_view name);

// The files a Fileblock name stands for, the one rule every user of names goes by: the
// data, dialog and message files take the data name, the index file the index name (the
// data name when the name has no ";"), the rebuild's save file the save name (the data
// name when none is given). Refuses (9900) a name the split refuses, a Fileblock name over
// 192 characters, a data, index or dialog file name over 64, and a part whose last
// component has nothing before its extension ("", ".", "dir/"), which would make hidden
// files such as ".DAT".
struct FileblockFileNames {
  std::string DataName, IndexName, SaveName;  // the parts, blanks at their ends dropped
  bool SeparateSaveName = false;
  std::string Data, Index, Dialog, Save, Message;  // with the extensions forced
};
bool ResolveFileblockNames(std::string_view name, FileblockFileNames& names);

// Time services.
std::int32_t TimeOfDayMs();
void Delay(std::int32_t ms);

}  // namespace tamblin
