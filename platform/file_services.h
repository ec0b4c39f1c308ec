// The operating-system file services the engine reaches, as one replaceable table.
//
// Every call answers 0 for success or a system error number. The numbers follow the
// old system's conventions because the engine's error mapping is defined on them:
//   2 file not found, 3 path not found, 4 too many open files, 5 access denied,
//   6 invalid handle, 12 invalid access code, 17 not same device, 21 drive not ready,
//   32 sharing violation (another program holds the file).
// Other POSIX errors arrive as ErrnoBase + errno and map to the engine's "undefined error".
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

namespace tamblin::platform {

using OsHandle = int;  // -1 = no handle

constexpr std::uint16_t DirectoryAttribute = 0x10;
constexpr std::uint16_t FileAttribute = 0x20;
constexpr std::uint16_t SpecialAttribute = 0x40;

enum SystemError : int {
  NoError = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  InvalidAccessCode = 12,
  NotSameDevice = 17,
  DriveNotReady = 21,
  SharingViolation = 32,
  FileExists = 80,
  ErrnoBase = 1000,
};

// A failed commit that says written data may not have reached the disk (an I/O error while
// writing back, a full disk or quota). Unlike a commit the system cannot do for this file, no
// other way of flushing makes up for it.
inline bool CommitLostWrites(int error) {
  return error == ErrnoBase + EIO || error == ErrnoBase + ENOSPC || error == ErrnoBase + EDQUOT;
}

// The kinds of call, for fault injection and call records.
enum class FileCall : std::uint8_t {
  Create, Open, Close, Read, Write, Seek, Delete, Rename, Attributes, Commit, Duplicate, Lock,
  CopyAccess, Map, SyncDirectory, RangeLock, Identity, Count
};

// What a byte-range lock asks for: to give the range up, to share it with other readers, or
// to hold it alone.
enum class RangeMode : std::uint8_t { Unlock, Shared, Exclusive };
const char* FileCallName(FileCall call);

enum class SeekFrom : std::uint8_t { Begin, End };

// One buffer of a gathered write.
struct WritePiece {
  const void* Data = nullptr;
  std::uint32_t Length = 0;
};

// A read-only view of a file from its first byte, so that reads need no system call. The view
// spans Reserved bytes of address space; the first Valid of them are known to lie inside the
// file. The caller may raise Valid (up to Reserved) after writes that it knows reached the file,
// and must lower it when it cuts the file.
struct MappedView {
  const std::uint8_t* Base = nullptr;
  std::int64_t Reserved = 0;
  std::int64_t Valid = 0;
  // The file services' own record of the prefetches seen: where the last one was, and how far
  // the view has been asked to be read ahead for a walk through the file in ascending order.
  mutable std::int64_t LastPrefetch = -1;
  mutable std::int64_t ReadAheadTo = 0;
};

class FileServices {
 public:
  virtual ~FileServices() = default;
  // Creates or truncates a file, opened read/write.
  virtual int Create(const char* path, OsHandle& handle) = 0;
  virtual int Open(const char* path, bool readOnly, OsHandle& handle) = 0;
  virtual int Close(OsHandle handle) = 0;
  virtual int Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t& got) = 0;
  // A write of 0 bytes cuts the file at the current position.
  virtual int Write(OsHandle handle, const void* buffer, std::uint32_t count,
                    std::uint32_t& written) = 0;
  virtual int Seek(OsHandle handle, std::int64_t offset, SeekFrom from, std::int64_t& position) = 0;
  // A gathered write: the pieces one after another at the current position, as one write of
  // their bytes (one system call where the system has one); `written` counts the bytes of all
  // of them. Pieces of 0 bytes in all write nothing: unlike Write, this never cuts the file.
  // The default writes each piece with Write, stopping at a failure or a piece cut short, so
  // that a table overriding Write sees the calls the pieces stand for.
  virtual int WriteGathered(OsHandle handle, std::span<const WritePiece> pieces,
                            std::uint32_t& written);
  // Positioned transfers. These defaults seek and then transfer, so a table that overrides
  // Seek, Read and Write sees them as those calls; the POSIX table does each in one call.
  // The file position afterwards is not defined.
  virtual int ReadAt(OsHandle handle, std::int64_t position, void* buffer, std::uint32_t count,
                     std::uint32_t& got);
  virtual int WriteAt(OsHandle handle, std::int64_t position, const void* buffer,
                      std::uint32_t count, std::uint32_t& written);
  virtual int Delete(const char* path) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  // The old system's attribute bits: 10h a directory, 20h a regular file, 40h anything else
  // (a symbolic link, a device, a pipe), which the engine never writes through.
  virtual int Attributes(const char* path, std::uint16_t& attributes) = 0;
  // Makes the file's written data durable.
  virtual int Commit(OsHandle handle) = 0;
  // Commits several files at once: results[i] (as many as handles) is what Commit of
  // handles[i] answers. Nothing is ordered between them, only every one is done on return.
  // The POSIX table syncs them concurrently (the first on the calling thread, each other one
  // on a thread of its own); this default commits them one after another with Commit, so
  // that a table overriding Commit sees, fails and crashes at each of them.
  virtual void CommitTogether(std::span<const OsHandle> handles, std::span<int> results);
  // Makes durable the entries of the directory that holds `path` (a file's name): the files
  // created in it, renamed into or out of it and deleted from it. A commit makes a file's
  // data durable, not its name.
  virtual int SyncDirectory(const char* path) = 0;
  virtual int Duplicate(OsHandle handle, OsHandle& duplicate) = 0;
  // Takes the file's lock for this open of it, shared or exclusive, without waiting: another
  // program's lock that conflicts gives SharingViolation. The lock goes with the handle's last
  // close (duplicates share it).
  virtual int Lock(OsHandle handle, bool exclusive) = 0;
  // Byte-range locks of this open of the file (not of the process): they conflict with the
  // locks of every other open, in this program or another, never with this open's own, and go
  // with the open's last close, or with the program. `length` 0 reaches to the end of any
  // file. LockRange never waits: a conflicting lock gives SharingViolation; over a range this
  // open holds, it changes the mode. TestRange answers whether another open holds a lock that
  // would conflict with one of that mode. The defaults lock nothing and answer "free".
  virtual int LockRange(OsHandle handle, std::int64_t start, std::int64_t length, RangeMode mode);
  virtual int TestRange(OsHandle handle, std::int64_t start, std::int64_t length, bool exclusive,
                        bool& heldElsewhere);
  // Whether any other open holds Lock's whole-file lock: takes the exclusive one without
  // waiting and gives it back at once (SharingViolation while another holds either kind).
  virtual int ProbeLock(OsHandle handle);
  // Creates a file that must not exist yet, opened read/write (FileExists when it does).
  virtual int CreateNew(const char* path, OsHandle& handle);
  // Whether the open file is still the one `path` names (not deleted or replaced since).
  virtual int SameFile(OsHandle handle, const char* path, bool& same);
  // Gives the file `to` the access rights (who may read and write it) of the file `from`.
  virtual int CopyAccess(const char* from, const char* to) = 0;
  // Read mapping. Map creates or grows the view so that it covers the file as it is now (at
  // least `needed` bytes if the file is that long); a failure leaves the view as it was, and
  // the caller reads with ReadAt instead. ReadMapped reads count bytes at position inside
  // the view's Valid part, with ReadAt's results; a read error of the mapping (the file cut
  // by someone else, a failing disk) is answered by ReadAt, never by a signal. Unmap releases
  // the view. The defaults map nothing and read with ReadAt.
  virtual int Map(OsHandle handle, std::int64_t needed, MappedView& view);
  virtual int ReadMapped(OsHandle handle, const MappedView& view, std::int64_t position,
                         void* buffer, std::uint32_t count, std::uint32_t& got);
  virtual void Unmap(MappedView& view);
  // Reads count bytes at position inside the view's Valid part in place: runs `visit` on them
  // and answers true when it ran to its end. False when the view does not cover them or a read
  // of the mapping failed (the SIGBUS caught): the visit may have run part of the way, so it
  // must only read the bytes and set what it found, and the caller reads them another way.
  // MapsInPlace tells whether the table visits at all; the defaults do not, so every read goes
  // the other way (and a caller need not map for it).
  using MappedVisit = void (*)(const std::uint8_t* bytes, void* context);
  virtual bool MapsInPlace() { return false; }
  virtual bool VisitMapped(OsHandle handle, const MappedView& view, std::int64_t position,
                           std::uint32_t count, MappedVisit visit, void* context);
  // A hint that count bytes at position will be read from the view soon; never fails, never
  // faults, may do nothing (the default).
  virtual void Prefetch(const MappedView&, std::int64_t, std::uint32_t) {}
  // System version as major * 256 + minor.
  virtual std::uint16_t Version() = 0;
};

// The POSIX implementation, used unless a test installs another table.
FileServices& PosixFileServices();

// The table the engine calls through.
FileServices& Files();
// Installs a table (nullptr: back to POSIX). The caller keeps ownership.
void SetFileServices(FileServices* services);

// Maps a POSIX errno of a call on `path` (may be null) to a system error number.
int SystemErrorFromErrno(int err, const char* path);
// The system's own words for a system error number ("No space left on device").
std::string SystemErrorText(int systemError);

}  // namespace tamblin::platform
