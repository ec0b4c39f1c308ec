// File services for tests: wraps another table (the POSIX one by default), records every
// call, and on request fails a call, shortens a transfer or simulates a crash.
//
//   platform::FaultFiles faults;
//   platform::SetFileServices(&faults);
//   faults.Fail(FileCall::Write, 2, platform::AccessDenied);   // the 2nd write from now
//   faults.Fail(platform::AnyCall, 5, platform::DriveNotReady).Sticky();
//   faults.Shorten(FileCall::Read, 1);                         // next read moves one byte less
//   faults.CrashAt(3);                                         // 3rd write or commit from now
//
// Counting: n = 1 is the next matching call after arming. Every call counts, failed ones too,
// so a sweep arms n = 1, 2, ... and stops once the operation makes fewer than n matching calls
// (compare `Calls(set)` before and after).
//
// A crash makes the triggering call and every later create, write, commit, delete and rename
// take effect only in memory: they report success and later reads see them, so the engine goes
// on as if nothing happened, while the files on disk stay as they were at the crash point.
// Reopening the files after `Reset()` (or with another table) sees the disk state.
//
// A power cut goes further: writes that no commit has made durable are not all on the disk.
// Once `PowerCut(model, seed)` is set, the table remembers for every file the writes (and cuts)
// made since that file's last successful commit; when the crash comes, the disk copy of each
// such file is rebuilt from its last durable contents and the writes the model keeps:
//
//   faults.PowerCut(PowerCutModel::RandomSubset, seed);   // before the open, to cover it too
//   faults.CrashAt(n);
//
// Creates, deletes and renames count as durable at once, unless `UnsyncedDirectories()` is
// set: then a create of a new file, a rename and a delete are durable only once their
// directory is synced (SyncDirectory), and a power cut undoes, newest first, those the model
// does not keep: all are kept with every write (all kept, torn at a sector or a byte), none
// with none, and a random first part of them (directories keep their changes in order) with a
// random subset. Writes made before `PowerCut` count as durable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/file_services.h"

namespace tamblin::platform {

// A set of call kinds.
using CallSet = std::uint32_t;
constexpr CallSet Only(FileCall call) { return CallSet{1} << static_cast<unsigned>(call); }
constexpr CallSet AnyCall = (CallSet{1} << static_cast<unsigned>(FileCall::Count)) - 1;
constexpr CallSet WritesAndCommits = Only(FileCall::Write) | Only(FileCall::Commit);
// The calls a crash keeps off the disk.
constexpr CallSet ChangingCalls = Only(FileCall::Create) | Only(FileCall::Write) |
                                  Only(FileCall::Commit) | Only(FileCall::Delete) |
                                  Only(FileCall::Rename) | Only(FileCall::SyncDirectory);

// What a power cut leaves of the writes a file received since its last successful commit.
enum class PowerCutModel : std::uint8_t {
  KeepAll,       // every write reached the disk (the plain crash)
  DropAll,       // none did
  TornSector,    // all did, the last one only up to a 512-byte sector end inside it
  TornByte,      // all did, the last one only up to a random byte
  RandomSubset,  // a random subset in any order, gaps read as zeros; the last kept one torn at
                 // a random byte
  Count
};
const char* PowerCutModelName(PowerCutModel model);

// One call as it was made.
struct CallRecord {
  FileCall Kind = FileCall::Count;
  OsHandle Handle = -1;         // the handle used, or the new one of create/open/duplicate
  std::int64_t Position = -1;   // read/write: position before the transfer; seek: the result;
                                // -1 where not known
  std::uint32_t Length = 0;     // read/write: bytes asked for
  std::uint32_t Transferred = 0;  // read/write: bytes moved
  std::uint32_t Pieces = 0;     // a gathered write: the buffers it wrote (0 for any other call)
  std::string Path;             // name calls, and the name a handle was opened with
  std::string NewPath;          // rename: the new name
  int Result = NoError;         // what the caller was told
  bool Injected = false;        // failed or shortened on purpose
  bool Applied = true;          // false when the crash kept it off the disk
};

class FaultFiles final : public FileServices {
 public:
  explicit FaultFiles(FileServices& inner = PosixFileServices());
  ~FaultFiles() override;  // uninstalls itself if still installed
  FaultFiles(const FaultFiles&) = delete;
  FaultFiles& operator=(const FaultFiles&) = delete;

  // Arming. Each returns *this so that calls chain; Sticky() applies to the last one armed.
  FaultFiles& Fail(CallSet calls, std::uint64_t n, int error);
  FaultFiles& Fail(FileCall call, std::uint64_t n, int error) { return Fail(Only(call), n, error); }
  FaultFiles& Sticky();  // the last failure armed goes on failing every later matching call
  // The n-th read or write moves `missing` bytes fewer than asked (at least 0) and reports success.
  FaultFiles& Shorten(FileCall readOrWrite, std::uint64_t n, std::uint32_t missing = 1);
  FaultFiles& CrashAt(std::uint64_t n, CallSet calls = WritesAndCommits);
  FaultFiles& CrashNow();  // the crash point is here: nothing from now on reaches the disk
  // Makes the crash a power cut of the given kind (see above); `seed` picks the random choices.
  FaultFiles& PowerCut(PowerCutModel model, std::uint32_t seed = 1);
  // Names become durable only at a directory sync (see above); set with PowerCut.
  FaultFiles& UnsyncedDirectories();
  void Disarm();           // forgets armed faults; keeps the records and any crash in effect
  // Back to a plain pass-through: no faults, no crash, no records, counters at 0. Handles
  // that lived only in memory after a crash become invalid.
  void Reset();

  // Queries.
  bool Crashed() const { return crashed_; }
  std::uint64_t Calls() const { return Calls(AnyCall); }
  std::uint64_t Calls(FileCall call) const { return counts_[static_cast<unsigned>(call)]; }
  std::uint64_t Calls(CallSet calls) const;
  const std::vector<CallRecord>& Log() const { return log_; }
  std::vector<CallRecord> Log(CallSet calls) const;
  // Bytes asked for by the recorded reads or writes.
  std::vector<std::uint32_t> Lengths(FileCall readOrWrite) const;
  // The tracked position of an open handle; -1 if unknown.
  std::int64_t Position(OsHandle handle) const;
  void ClearLog() { log_.clear(); }

  // FileServices.
  int Create(const char* path, OsHandle& handle) override;
  int Open(const char* path, bool readOnly, OsHandle& handle) override;
  int Close(OsHandle handle) override;
  int Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t& got) override;
  int Write(OsHandle handle, const void* buffer, std::uint32_t count,
            std::uint32_t& written) override;
  // A gathered write is one write call: it counts, fails, is shortened (its bytes as one
  // buffer) and crashes as a write does. A power cut treats it as the writes of its pieces,
  // one after another, so that what may reach the disk is what their separate writes left.
  int WriteGathered(OsHandle handle, std::span<const WritePiece> pieces,
                    std::uint32_t& written) override;
  int Seek(OsHandle handle, std::int64_t offset, SeekFrom from, std::int64_t& position) override;
  int Delete(const char* path) override;
  int Rename(const char* from, const char* to) override;
  int Attributes(const char* path, std::uint16_t& attributes) override;
  int Commit(OsHandle handle) override;
  int SyncDirectory(const char* path) override;
  int Duplicate(OsHandle handle, OsHandle& duplicate) override;
  int Lock(OsHandle handle, bool exclusive) override;
  int CopyAccess(const char* from, const char* to) override;
  // Byte-range locks and the identity check (platform/fault_locks.cpp): each is a call of its
  // own kind, which can be failed; after a crash they answer as the files in memory do.
  int LockRange(OsHandle handle, std::int64_t start, std::int64_t length, RangeMode mode) override;
  int TestRange(OsHandle handle, std::int64_t start, std::int64_t length, bool exclusive,
                bool& heldElsewhere) override;
  int ProbeLock(OsHandle handle) override;
  int SameFile(OsHandle handle, const char* path, bool& same) override;
  std::uint16_t Version() override { return inner_.Version(); }
  // Mapping: this table maps nothing. Map (a call of its own, which can be failed) grants a
  // view that covers any file, and every mapped read is answered as a positioned read, so
  // faults, short reads and the crash apply to mapped reads as to every other read.
  int Map(OsHandle handle, std::int64_t needed, MappedView& view) override;
  int ReadMapped(OsHandle handle, const MappedView& view, std::int64_t position, void* buffer,
                 std::uint32_t count, std::uint32_t& got) override;
  // Reads in place only when asked to (SetMapsInPlace): then each visit is a positioned read
  // into a copy, which the visit reads, so that faults apply to it; a failed or short read
  // answers false, as a fault in a mapping does. Otherwise callers read the other way.
  void SetMapsInPlace(bool inPlace) { mapsInPlace_ = inPlace; }
  bool MapsInPlace() override { return mapsInPlace_; }
  bool VisitMapped(OsHandle handle, const MappedView& view, std::int64_t position,
                   std::uint32_t count, MappedVisit visit, void* context) override;
  // A view the inner table made (before this one was installed) goes back to it: a mapping
  // holds the open file, and with it the file's lock, until it is unmapped.
  void Unmap(MappedView& view) override {
    if (view.Base) inner_.Unmap(view);
    view = MappedView{};
  }

 private:
  bool mapsInPlace_ = false;
  enum class FaultType : std::uint8_t { Fail, Short, Crash };
  struct Fault {
    FaultType Type;
    CallSet Calls;
    std::uint64_t Target;  // fires when Calls(Calls) reaches this
    int Error = NoError;
    std::uint32_t Missing = 0;
    bool Sticky = false;
  };
  // Contents of a file as seen after the crash.
  struct MemoryFile {
    std::vector<std::uint8_t> Bytes;
  };
  // What handles share: duplicates share the position, as on the real system.
  struct Description {
    std::string Path;
    std::int64_t Pos = 0;
    std::shared_ptr<MemoryFile> Memory;  // set once the file lives in memory
  };
  struct Entry {
    std::shared_ptr<Description> File;
    bool Real = true;  // an inner handle; false: exists only in memory
  };
  // A write, or a cut (a write of nothing), not yet made durable by a commit.
  struct Change {
    std::int64_t Position = 0;
    std::vector<std::uint8_t> Bytes;
    bool Cut = false;
  };
  struct Unsynced {
    std::vector<std::uint8_t> Durable;  // the contents at the last commit
    std::vector<Change> Changes;
  };
  // A change of names not yet made durable by a sync of the directories it touched.
  struct NameChange {
    FileCall Kind = FileCall::Create;  // Create (of a file that did not exist), Rename, Delete
    std::string Path, NewPath;
    std::vector<std::string> Directories;  // not synced yet
    std::vector<std::uint8_t> Durable;     // a delete: the file's durable contents
  };
  struct Outcome {
    bool Fail = false;
    int Error = NoError;
    std::uint32_t Missing = 0;  // > 0: shorten the transfer
  };

  // The start of every service: CountCall counts the call and decides whether an armed fault
  // fails it, RecordCall appends it to the log; StartCall does both and marks an injected
  // failure. Answer stores the service's result in its record and returns it.
  struct StartedCall {
    Outcome Decided;
    CallRecord& Record;
  };
  Outcome CountCall(FileCall call);
  CallRecord& RecordCall(FileCall call, OsHandle handle, const std::string& path);
  StartedCall StartCall(FileCall call, OsHandle handle, const std::string& path);
  static int Answer(CallRecord& r, int result) { return r.Result = result; }
  Entry* Find(OsHandle handle);
  const Entry* Find(OsHandle handle) const;
  OsHandle NewMemoryHandle(std::shared_ptr<Description> file);
  // Names the crash has touched: known = true, and null when the file was deleted.
  std::shared_ptr<MemoryFile> Named(const std::string& path, bool& known) const;
  // Gives every real handle still reading the disk copy of `path` the memory copy.
  void Share(const std::string& path, const std::shared_ptr<MemoryFile>& memory);
  // Moves a file opened on the real system into memory, keeping its position.
  bool ToMemory(OsHandle handle, Description& file);
  std::shared_ptr<MemoryFile> LoadByName(const std::string& path, int& error);
  bool ParentPresent(const std::string& path);
  // Power cuts: remembers a change to `path`, forgets them at a commit, and at the crash puts
  // on the disk what the model leaves (the engine goes on seeing all of its writes).
  void NoteChange(const std::string& path, std::int64_t position, const void* bytes,
                  std::uint32_t count);
  void CutPower();
  void NoteNameChange(FileCall kind, const std::string& path, const std::string& newPath);
  void UndoNameChanges(std::mt19937& random);
  std::vector<std::uint8_t> WhatRemains(const Unsynced& file, std::mt19937& random) const;
  void Snapshot(const std::string& path);
  bool ReadFromDisk(const std::string& path, std::vector<std::uint8_t>& bytes);

  FileServices& inner_;
  std::vector<Fault> faults_;
  std::uint64_t counts_[static_cast<unsigned>(FileCall::Count)] = {};
  std::vector<CallRecord> log_;
  bool crashed_ = false;
  std::map<OsHandle, Entry> handles_;
  // After the crash: names whose file lives in memory (null = deleted).
  std::map<std::string, std::shared_ptr<MemoryFile>> names_;
  OsHandle nextMemoryHandle_ = 1 << 20;
  bool powerCut_ = false;
  PowerCutModel model_ = PowerCutModel::KeepAll;
  std::uint32_t seed_ = 1;
  std::map<std::string, Unsynced> unsynced_;
  bool unsyncedDirectories_ = false;
  std::vector<NameChange> nameChanges_;  // oldest first
};

}  // namespace tamblin::platform
