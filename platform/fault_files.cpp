/*
 * Wraps another file service, counting and logging calls and injecting errors, short transfers and
 * crashes at chosen ones. A service method first goes through StartCall, which may trigger the
 * crash, and then acts on the inner service or, after a crash, on copies in memory. The caller
 * thus keeps seeing its own writes while the disk stays as the crash left it. Handles lead to
 * shared descriptions with path, position and memory copy, and names_ overrides the disk by path.
 * Under a power cut, unsynced_ and nameChanges_ collect what has not been made durable, and
 * CutPower decides from them what the disk retains.
 */
#include "platform/fault_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tamblin::platform {

namespace {

std::string PathOf(const char* path) { return path ? std::string(path) : std::string(); }

// Gives "a" for "a/b", "/" for "/b" and "." for "b". NoteNameChange and SyncDirectory compare
// these results as text, so both must derive them here.
std::string DirectoryOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr std::int64_t SectorSize = 512;

}  // namespace

const char* PowerCutModelName(PowerCutModel model) {
  switch (model) {
    case PowerCutModel::KeepAll: return "all writes kept";
    case PowerCutModel::DropAll: return "no write kept";
    case PowerCutModel::TornSector: return "all kept, the last torn at a sector end";
    case PowerCutModel::TornByte: return "all kept, the last torn at any byte";
    case PowerCutModel::RandomSubset: return "a random subset kept, the last torn";
    case PowerCutModel::Count: break;
  }
  return "?";
}

FaultFiles::FaultFiles(FileServices& inner) : inner_(inner) {}

// Uninstalls itself if it is still the current service, so that later file calls do not reach a
// destroyed object.
FaultFiles::~FaultFiles() {
  if (&Files() == this) SetFileServices(nullptr);
}

// ---- arming ----

FaultFiles& FaultFiles::Fail(CallSet calls, std::uint64_t n, int error) {
  // The target is an absolute count, fixed when the fault is armed. With five matching calls
  // already made and n = 2 it is 7, the second matching call from now.
  faults_.push_back({FaultType::Fail, calls, Calls(calls) + n, error, 0, false});
  return *this;
}

// Makes the most recently armed failure persist from its target call onward. Short transfers and
// crashes armed after it are passed over, and without a failure nothing changes.
FaultFiles& FaultFiles::Sticky() {
  for (auto it = faults_.rbegin(); it != faults_.rend(); ++it)
    if (it->Type == FaultType::Fail) {
      it->Sticky = true;
      break;
    }
  return *this;
}

FaultFiles& FaultFiles::Shorten(FileCall readOrWrite, std::uint64_t n, std::uint32_t missing) {
  CallSet calls = Only(readOrWrite);
  // At least one byte is withheld, so a request for zero missing bytes still shortens the
  // transfer.
  faults_.push_back({FaultType::Short, calls, Calls(calls) + n, NoError, std::max(missing, 1u),
                     false});
  return *this;
}

// The crash strikes before call n does its work: CountCall runs first, so that call already finds
// crashed_ set and its effect stays off the disk.
FaultFiles& FaultFiles::CrashAt(std::uint64_t n, CallSet calls) {
  faults_.push_back({FaultType::Crash, calls, Calls(calls) + n, NoError, 0, false});
  return *this;
}

FaultFiles& FaultFiles::CrashNow() {
  if (!crashed_) {
    crashed_ = true;
    CutPower();
  }
  return *this;
}

// Must be chosen before the writes it is to affect, because Snapshot and NoteChange record nothing
// until powerCut_ is set. Without it a crash leaves the disk holding everything written up to
// then.
FaultFiles& FaultFiles::PowerCut(PowerCutModel model, std::uint32_t seed) {
  powerCut_ = true;
  model_ = model;
  seed_ = seed;
  return *this;
}

// Puts creations, renames and deletions at risk too, until their directories are synced. It has an
// effect only together with PowerCut.
FaultFiles& FaultFiles::UnsyncedDirectories() {
  unsyncedDirectories_ = true;
  return *this;
}

void FaultFiles::Disarm() { faults_.clear(); }

// Forgets faults, counts, log and crash state, but keeps the handles that are open in the inner
// service usable. Handles made after the crash exist only in this table and are dropped, so a
// caller must not use them afterwards.
void FaultFiles::Reset() {
  faults_.clear();
  std::fill(std::begin(counts_), std::end(counts_), 0);
  log_.clear();
  crashed_ = false;
  powerCut_ = false;
  unsynced_.clear();
  unsyncedDirectories_ = false;
  nameChanges_.clear();
  names_.clear();
  for (auto it = handles_.begin(); it != handles_.end();) {
    if (!it->second.Real) {
      it = handles_.erase(it);
      continue;
    }
    Description& d = *it->second.File;
    if (d.Memory) {
      // Back to the disk copy; the real handle moves to where the caller believes it is.
      d.Memory.reset();
      std::int64_t at = 0;
      inner_.Seek(it->first, d.Pos, SeekFrom::Begin, at);
    }
    ++it;
  }
}

// ---- queries ----

std::uint64_t FaultFiles::Calls(CallSet calls) const {
  // Bit k of the set stands for call kind k, and the counts of the chosen kinds are added. A fault
  // armed on two kinds therefore counts them as one sequence.
  std::uint64_t n = 0;
  for (unsigned k = 0; k < static_cast<unsigned>(FileCall::Count); ++k)
    if (calls & (CallSet{1} << k)) n += counts_[k];
  return n;
}

std::vector<CallRecord> FaultFiles::Log(CallSet calls) const {
  std::vector<CallRecord> out;
  for (const auto& r : log_)
    if (calls & Only(r.Kind)) out.push_back(r);
  return out;
}

std::vector<std::uint32_t> FaultFiles::Lengths(FileCall readOrWrite) const {
  std::vector<std::uint32_t> out;
  for (const auto& r : log_)
    if (r.Kind == readOrWrite) out.push_back(r.Length);
  return out;
}

// Answers from the tracked position without a file call, so asking neither counts nor triggers a
// fault; an unknown handle gives -1.
std::int64_t FaultFiles::Position(OsHandle handle) const {
  const Entry* e = Find(handle);
  return e ? e->File->Pos : -1;
}

// ---- bookkeeping ----

FaultFiles::Outcome FaultFiles::CountCall(FileCall call) {
  // Counted before the faults are examined, so a target includes the current call. Several faults
  // may meet on one call: the first failure armed supplies the error, the last shortening supplies
  // the missing length, and a crash takes place even if the call also fails.
  ++counts_[static_cast<unsigned>(call)];
  Outcome o;
  for (const Fault& f : faults_) {
    if (!(f.Calls & Only(call))) continue;
    std::uint64_t reached = Calls(f.Calls);
    // With target 7, an ordinary fault fires at count 7 alone, while a sticky one also fires at 8,
    // 9 and onward.
    if (reached != f.Target && !(f.Sticky && reached > f.Target)) continue;
    switch (f.Type) {
      case FaultType::Fail:
        if (!o.Fail) o.Error = f.Error;
        o.Fail = true;
        break;
      case FaultType::Short:
        o.Missing = f.Missing;
        break;
      case FaultType::Crash:
        if (!crashed_) {
          crashed_ = true;
          CutPower();
        }
        break;
    }
  }
  return o;
}

CallRecord& FaultFiles::RecordCall(FileCall call, OsHandle handle, const std::string& path) {
  CallRecord r;
  r.Kind = call;
  r.Handle = handle;
  r.Path = path;
  log_.push_back(std::move(r));
  // The caller fills in length, position and result through this reference into the log, and
  // should not keep it beyond its own call, since a later entry may move the records.
  return log_.back();
}

FaultFiles::StartedCall FaultFiles::StartCall(FileCall call, OsHandle handle,
                                              const std::string& path) {
  Outcome o = CountCall(call);
  CallRecord& r = RecordCall(call, handle, path);
  r.Injected = o.Fail;
  return {o, r};
}

FaultFiles::Entry* FaultFiles::Find(OsHandle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

const FaultFiles::Entry* FaultFiles::Find(OsHandle handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

OsHandle FaultFiles::NewMemoryHandle(std::shared_ptr<Description> file) {
  OsHandle h = nextMemoryHandle_++;
  // Real is false because the inner service does not know this number; Close, Duplicate and Lock
  // test the flag before passing a handle on.
  handles_[h] = Entry{std::move(file), false};
  return h;
}

// Tells three cases apart. An unknown name is still decided by the disk, a known one with memory
// has its contents there, and a known one with null was deleted or renamed away after the crash
// and must not be looked up on disk.
std::shared_ptr<FaultFiles::MemoryFile> FaultFiles::Named(const std::string& path,
                                                          bool& known) const {
  auto it = names_.find(path);
  known = it != names_.end();
  return known ? it->second : nullptr;
}

void FaultFiles::Share(const std::string& path, const std::shared_ptr<MemoryFile>& memory) {
  // Handles that already have a memory copy keep it, as they may refer to an earlier file of the
  // same name.
  for (auto& [h, e] : handles_)
    if (e.Real && !e.File->Memory && e.File->Path == path) e.File->Memory = memory;
}

// Moves an open file to memory when it is first written after a crash, so the disk copy stays
// untouched. The calls go straight to inner_, so they are neither counted nor logged nor hit by
// faults. They disturb the real position, but Pos still holds the caller's.
bool FaultFiles::ToMemory(OsHandle handle, Description& file) {
  std::int64_t size = 0, at = 0;
  if (inner_.Seek(handle, 0, SeekFrom::End, size) != NoError) return false;
  auto memory = std::make_shared<MemoryFile>();
  memory->Bytes.resize(static_cast<std::size_t>(size));
  std::uint32_t got = 0;
  if (inner_.Seek(handle, 0, SeekFrom::Begin, at) != NoError ||
      inner_.Read(handle, memory->Bytes.data(), static_cast<std::uint32_t>(size), got) != NoError)
    return false;
  memory->Bytes.resize(got);
  // A name known already, for example one deleted since the crash, no longer stands for the file
  // behind this handle. The copy then stays private to this description and is not entered under
  // the name.
  bool known = false;
  Named(file.Path, known);
  if (!known) {
    // Still the file of that name: every handle on it sees the same memory copy.
    names_[file.Path] = memory;
    Share(file.Path, memory);
  }
  file.Memory = memory;
  return true;
}

// Brings a file into memory by name, reading the disk as it is at that moment. Null comes with the
// reason in error: FileNotFound for a name removed since the crash, or whatever the inner service
// reported.
std::shared_ptr<FaultFiles::MemoryFile> FaultFiles::LoadByName(const std::string& path,
                                                               int& error) {
  bool known = false;
  auto memory = Named(path, known);
  if (known) {
    error = memory ? NoError : FileNotFound;
    return memory;
  }
  OsHandle h = -1;
  error = inner_.Open(path.c_str(), true, h);
  if (error != NoError) return nullptr;
  memory = std::make_shared<MemoryFile>();
  std::int64_t size = 0, at = 0;
  std::uint32_t got = 0;
  error = inner_.Seek(h, 0, SeekFrom::End, size);
  if (error == NoError) {
    memory->Bytes.resize(static_cast<std::size_t>(size));
    error = inner_.Seek(h, 0, SeekFrom::Begin, at);
  }
  if (error == NoError)
    error = inner_.Read(h, memory->Bytes.data(), static_cast<std::uint32_t>(size), got);
  inner_.Close(h);
  if (error != NoError) return nullptr;
  memory->Bytes.resize(got);
  names_[path] = memory;
  Share(path, memory);
  return memory;
}

// The directory is looked up on the real disk even after a crash; a name without a slash counts as
// having a parent.
bool FaultFiles::ParentPresent(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  std::uint16_t attributes = 0;
  return inner_.Attributes(dir.c_str(), attributes) == NoError && (attributes & 0x10);
}

// ---- power cuts ----

bool FaultFiles::ReadFromDisk(const std::string& path, std::vector<std::uint8_t>& bytes) {
  OsHandle h = -1;
  if (inner_.Open(path.c_str(), true, h) != NoError) return false;
  std::int64_t size = 0, at = 0;
  std::uint32_t got = 0;
  if (inner_.Seek(h, 0, SeekFrom::End, size) == NoError && size > 0 &&
      inner_.Seek(h, 0, SeekFrom::Begin, at) == NoError) {
    bytes.resize(static_cast<std::size_t>(size));
    inner_.Read(h, bytes.data(), static_cast<std::uint32_t>(size), got);
    bytes.resize(got);
  }
  inner_.Close(h);
  return true;
}

void FaultFiles::Snapshot(const std::string& path) {
  // Keeps the contents from before the first write since the last sync, so it must run before the
  // write reaches the disk. Later writes leave that base alone; a successful Commit drops the
  // entry, and the next write takes a new one.
  if (!powerCut_ || crashed_ || unsynced_.count(path)) return;
  ReadFromDisk(path, unsynced_[path].Durable);  // not there yet: empty
}

// Appends to the history that WhatRemains replays, so the order of calls matters. A count of zero
// stands for cutting the file at that position, not for an empty write.
void FaultFiles::NoteChange(const std::string& path, std::int64_t position, const void* bytes,
                            std::uint32_t count) {
  if (!powerCut_ || crashed_) return;
  Change c;
  c.Position = position;
  c.Cut = count == 0;
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  if (count > 0) c.Bytes.assign(b, b + count);
  unsynced_[path].Changes.push_back(std::move(c));
}

// Computes a file's contents after the cut by replaying the surviving changes over the durable
// copy. Take four durable bytes, a dropped two-byte write at 4 and a kept two-byte write at 6,
// torn to one byte: the result has seven bytes, with zeros at 4 and 5.
std::vector<std::uint8_t> FaultFiles::WhatRemains(const Unsynced& file,
                                                  std::mt19937& random) const {
  const std::size_t n = file.Changes.size();
  std::vector<bool> kept(n, model_ != PowerCutModel::DropAll);
  if (model_ == PowerCutModel::RandomSubset)
    for (std::size_t i = 0; i < n; ++i) kept[i] = random() % 2 == 0;
  // The last kept write may be torn: only its first `keep` bytes arrive.
  std::size_t last = n;
  // Searches backward for the last survivor. If none is kept, last stays n and nothing is torn.
  for (std::size_t i = n; i-- > 0;)
    if (kept[i]) {
      last = i;
      break;
    }
  std::size_t keep = 0;
  // Only a write with bytes can be torn; a cut either happened or did not. This also keeps the
  // remainders below from dividing by zero.
  if (last < n && !file.Changes[last].Cut) {
    const Change& c = file.Changes[last];
    keep = c.Bytes.size();
    if (model_ == PowerCutModel::TornByte || model_ == PowerCutModel::RandomSubset) {
      keep = random() % c.Bytes.size();  // 0 .. size-1 bytes arrive
    } else if (model_ == PowerCutModel::TornSector) {
      // The sector ends strictly inside the write; a write inside one sector arrives whole.
      std::vector<std::size_t> ends;
      std::int64_t end = c.Position + static_cast<std::int64_t>(c.Bytes.size());
      // A write of 1100 bytes at 500 ends at 1600 and crosses 512, 1024 and 1536, so 12, 524 or
      // 1036 bytes may arrive. One of 512 bytes at 512 has no boundary strictly inside and arrives
      // whole.
      for (std::int64_t s = (c.Position / SectorSize + 1) * SectorSize; s < end; s += SectorSize)
        ends.push_back(static_cast<std::size_t>(s - c.Position));
      if (!ends.empty()) keep = ends[random() % ends.size()];
    }
  }
  std::vector<std::uint8_t> bytes = file.Durable;
  for (std::size_t i = 0; i < n; ++i) {
    if (!kept[i]) continue;
    const Change& c = file.Changes[i];
    auto at = static_cast<std::size_t>(c.Position);
    if (c.Cut) {
      bytes.resize(at);
      continue;
    }
    std::size_t count = i == last ? keep : c.Bytes.size();
    // A write torn to nothing must not lengthen the file either.
    if (count == 0) continue;
    if (bytes.size() < at + count) bytes.resize(at + count);  // a gap reads as zeros
    std::memcpy(bytes.data() + at, c.Bytes.data(), count);
  }
  return bytes;
}

void FaultFiles::NoteNameChange(FileCall kind, const std::string& path,
                                const std::string& newPath) {
  if (!powerCut_ || !unsyncedDirectories_ || crashed_) return;
  NameChange c;
  c.Kind = kind;
  c.Path = path;
  c.NewPath = newPath;
  // Lists the directories whose sync the change still awaits. A rename between two directories
  // waits for both, and SyncDirectory strikes them off one at a time.
  c.Directories.push_back(DirectoryOf(path));
  if (kind == FileCall::Rename && DirectoryOf(newPath) != c.Directories.front())
    c.Directories.push_back(DirectoryOf(newPath));
  if (kind == FileCall::Delete) {
    // Undoing a deletion must bring back the durable contents, not writes that were never synced.
    // If such writes exist, the snapshot has those contents; otherwise the disk does, which is why
    // Delete calls this before removing the file.
    auto it = unsynced_.find(path);
    if (it != unsynced_.end()) c.Durable = it->second.Durable;
    else ReadFromDisk(path, c.Durable);
  }
  nameChanges_.push_back(std::move(c));
}

void FaultFiles::UndoNameChanges(std::mt19937& random) {
  std::size_t n = nameChanges_.size(), keep = n;
  if (model_ == PowerCutModel::DropAll) keep = 0;
  else if (model_ == PowerCutModel::RandomSubset) keep = random() % (n + 1);
  // Undoes the newest first, leaving a prefix of the history: with three changes and keep = 1,
  // changes 2 and 1 are reversed. The order matters, as a file created and then renamed must get
  // its old name back before the creation can be undone by that name.
  for (std::size_t i = n; i-- > keep;) {
    const NameChange& c = nameChanges_[i];
    if (c.Kind == FileCall::Create) {
      inner_.Delete(c.Path.c_str());
    } else if (c.Kind == FileCall::Rename) {
      inner_.Rename(c.NewPath.c_str(), c.Path.c_str());
    } else {
      OsHandle h = -1;
      if (inner_.Create(c.Path.c_str(), h) != NoError) continue;
      std::uint32_t written = 0;
      if (!c.Durable.empty())
        inner_.Write(h, c.Durable.data(), static_cast<std::uint32_t>(c.Durable.size()), written);
      inner_.Close(h);
    }
  }
  nameChanges_.clear();
}

void FaultFiles::CutPower() {
  if (!powerCut_) return;
  // One generator serves the file contents and then the names, so the seed drives the whole cut.
  std::mt19937 random(seed_);
  for (const auto& [path, file] : unsynced_) {
    if (file.Changes.empty()) continue;
    // The engine goes on with the contents it wrote; the disk gets what the cut leaves.
    int error = NoError;
    // Must precede the Create below, which empties the disk file; afterwards the full contents
    // could no longer be loaded for the caller.
    LoadByName(path, error);
    std::vector<std::uint8_t> remains = WhatRemains(file, random);
    OsHandle h = -1;
    if (inner_.Create(path.c_str(), h) != NoError) continue;
    std::uint32_t written = 0;
    if (!remains.empty())
      inner_.Write(h, remains.data(), static_cast<std::uint32_t>(remains.size()), written);
    inner_.Close(h);
  }
  unsynced_.clear();
  // Names come last because unsynced_ is keyed by the current names. A file whose rename is undone
  // carries its remaining contents back to the old name.
  UndoNameChanges(random);
}

// ---- the services ----

int FaultFiles::Create(const char* path, OsHandle& handle) {
  std::string name = PathOf(path);
  auto [o, r] = StartCall(FileCall::Create, -1, name);
  if (o.Fail) return Answer(r, o.Error);
  if (crashed_) {
    r.Applied = false;
    if (!ParentPresent(name)) return Answer(r, PathNotFound);
    bool known = false;
    auto memory = Named(name, known);
    if (memory) {
      memory->Bytes.clear();  // truncating the file every handle on that name shares
    } else {
      memory = std::make_shared<MemoryFile>();
      names_[name] = memory;
      // For a name not yet known, handles opened on the disk file before the crash must see it
      // emptied too. If the name was deleted after the crash, those handles belong to the old file
      // and are left out.
      if (!known) Share(name, memory);
    }
    handle = NewMemoryHandle(std::make_shared<Description>(Description{name, 0, memory}));
    r.Handle = handle;
    return Answer(r, NoError);
  }
  OsHandle h = -1;
  std::uint16_t attributes = 0;
  // Asked before the creation, after which the file would exist in either case. Emptying an
  // existing file is not a change of name and needs no undoing.
  bool existed = inner_.Attributes(path, attributes) == NoError;
  int e = inner_.Create(path, h);
  if (e == NoError) {
    if (powerCut_) unsynced_[name] = Unsynced{};  // the new, empty file counts as durable
    if (!existed) NoteNameChange(FileCall::Create, name, {});
    handle = h;
    r.Handle = h;
    handles_[h] = Entry{std::make_shared<Description>(Description{name, 0, nullptr}), true};
  }
  return Answer(r, e);
}

int FaultFiles::Open(const char* path, bool readOnly, OsHandle& handle) {
  std::string name = PathOf(path);
  auto [o, r] = StartCall(FileCall::Open, -1, name);
  if (o.Fail) return Answer(r, o.Error);
  // A name untouched since the crash falls through to the disk and gets a real handle. Its
  // contents move to memory once something writes to it.
  if (crashed_) {
    bool known = false;
    auto memory = Named(name, known);
    if (known) {
      if (!memory) return Answer(r, FileNotFound);
      handle = NewMemoryHandle(std::make_shared<Description>(Description{name, 0, memory}));
      r.Handle = handle;
      return Answer(r, NoError);
    }
  }
  OsHandle h = -1;
  int e = inner_.Open(path, readOnly, h);
  if (e == NoError) {
    handle = h;
    r.Handle = h;
    handles_[h] = Entry{std::make_shared<Description>(Description{name, 0, nullptr}), true};
  }
  return Answer(r, e);
}

int FaultFiles::Close(OsHandle handle) {
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::Close, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) {
    // The system lets the handle go even when its close reports an error, and with it the
    // file's lock; so does this table, keeping a handle the caller can no longer name.
    if (entry && !entry->Real) handles_.erase(handle);
    else if (inner_.Close(handle) == NoError) handles_.erase(handle);
    return Answer(r, o.Error);
  }
  if (entry && !entry->Real) {
    handles_.erase(handle);
    return Answer(r, NoError);
  }
  int e = inner_.Close(handle);
  if (e == NoError) handles_.erase(handle);
  return Answer(r, e);
}

int FaultFiles::Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t& got) {
  Entry* entry = Find(handle);
  Description* d = entry ? entry->File.get() : nullptr;
  auto [o, r] = StartCall(FileCall::Read, handle, d ? d->Path : std::string());
  r.Length = count;
  r.Position = d ? d->Pos : -1;
  got = 0;
  if (o.Fail) return Answer(r, o.Error);
  // Capped so that the subtraction cannot wrap: of 100 bytes with 30 missing 70 are asked for,
  // with 200 missing none.
  std::uint32_t ask = count - std::min(o.Missing, count);
  r.Injected = o.Missing > 0;
  int e = NoError;
  // Looked at after StartCall, since a crash on this very call may just have given the file its
  // memory copy. A position at or past the end reads nothing and is no error.
  if (d && d->Memory) {
    const auto& bytes = d->Memory->Bytes;
    auto size = static_cast<std::int64_t>(bytes.size());
    if (d->Pos < size) {
      got = static_cast<std::uint32_t>(std::min<std::int64_t>(ask, size - d->Pos));
      std::memcpy(buffer, bytes.data() + d->Pos, got);
    }
  } else if (ask > 0 || count == 0) {
    e = inner_.Read(handle, buffer, ask, got);
  }
  if (e == NoError && d) d->Pos += got;
  r.Transferred = got;
  return Answer(r, e);
}

int FaultFiles::Write(OsHandle handle, const void* buffer, std::uint32_t count,
                      std::uint32_t& written) {
  Entry* entry = Find(handle);
  Description* d = entry ? entry->File.get() : nullptr;
  auto [o, r] = StartCall(FileCall::Write, handle, d ? d->Path : std::string());
  r.Length = count;
  r.Position = d ? d->Pos : -1;
  written = 0;
  if (o.Fail) return Answer(r, o.Error);
  std::uint32_t ask = count - std::min(o.Missing, count);
  r.Injected = o.Missing > 0;
  if (crashed_) {
    r.Applied = false;
    // The copy must be taken before the write is applied, or the change would land on the disk
    // that the crash has frozen. If the copy fails, the write is merely reported as done.
    if (d && !d->Memory && entry->Real) ToMemory(handle, *d);
  }
  int e = NoError;
  if (d && d->Memory) {
    auto& bytes = d->Memory->Bytes;
    auto at = static_cast<std::size_t>(d->Pos);
    if (count == 0) {
      bytes.resize(at);  // a write of nothing cuts the file here
    } else if (ask > 0) {
      if (bytes.size() < at + ask) bytes.resize(at + ask);
      std::memcpy(bytes.data() + at, buffer, ask);
    }
    written = ask;
  } else if (crashed_) {
    written = ask;  // a handle we cannot follow: pretend
  } else if (ask > 0 || count == 0) {
    // A shortened write of nothing must not reach the system, where it would cut the file.
    if (d) Snapshot(d->Path);
    e = inner_.Write(handle, buffer, ask, written);
    // Recorded at the old position, so this has to come before Pos advances, and only for a write
    // that succeeded.
    if (e == NoError && d) NoteChange(d->Path, d->Pos, buffer, ask == 0 ? 0 : written);
  }
  if (e == NoError && d) d->Pos += written;
  r.Transferred = written;
  return Answer(r, e);
}

int FaultFiles::WriteGathered(OsHandle handle, std::span<const WritePiece> pieces,
                              std::uint32_t& written) {
  written = 0;
  std::uint32_t total = 0;
  for (const WritePiece& p : pieces) total += p.Length;
  if (total == 0) return NoError;  // writes nothing, not even a cut: no call
  Entry* entry = Find(handle);
  Description* d = entry ? entry->File.get() : nullptr;
  // The whole batch counts as one write, so a fault aimed at the n-th write strikes all its pieces
  // together.
  auto [o, r] = StartCall(FileCall::Write, handle, d ? d->Path : std::string());
  r.Length = total;
  r.Pieces = static_cast<std::uint32_t>(pieces.size());
  r.Position = d ? d->Pos : -1;
  if (o.Fail) return Answer(r, o.Error);
  // A shortened write moves a prefix of the bytes: whole pieces, then part of one.
  std::uint32_t ask = total - std::min(o.Missing, total);
  r.Injected = o.Missing > 0;
  std::vector<WritePiece> prefix;
  // For pieces of 10, 20 and 5 bytes with 12 missing, 23 are asked for: the prefix is the first
  // piece and 13 bytes of the second.
  for (std::uint32_t left = ask; const WritePiece& p : pieces) {
    if (left == 0) break;
    std::uint32_t n = std::min(p.Length, left);
    if (n > 0) prefix.push_back({p.Data, n});
    left -= n;
  }
  if (crashed_) {
    r.Applied = false;
    if (d && !d->Memory && entry->Real) ToMemory(handle, *d);
  }
  int e = NoError;
  if (d && d->Memory) {
    auto& bytes = d->Memory->Bytes;
    auto at = static_cast<std::size_t>(d->Pos);
    if (bytes.size() < at + ask) bytes.resize(at + ask);
    for (const WritePiece& p : prefix) {
      std::memcpy(bytes.data() + at, p.Data, p.Length);
      at += p.Length;
    }
    written = ask;
  } else if (crashed_) {
    written = ask;  // a handle we cannot follow: pretend
  } else if (ask > 0) {
    if (d) Snapshot(d->Path);
    e = inner_.WriteGathered(handle, prefix, written);
    if (e == NoError && d) {
      // The writes the pieces stand for, each as far as it reached the file.
      std::int64_t at = d->Pos;
      for (std::uint32_t left = written; const WritePiece& p : prefix) {
        if (left == 0) break;
        std::uint32_t n = std::min(p.Length, left);
        // Each piece becomes a change of its own, so a power cut can keep, drop or tear it apart
        // from its neighbours.
        NoteChange(d->Path, at, p.Data, n);
        at += n;
        left -= n;
      }
    }
  }
  if (e == NoError && d) d->Pos += written;
  r.Transferred = written;
  return Answer(r, e);
}

int FaultFiles::Seek(OsHandle handle, std::int64_t offset, SeekFrom from,
                     std::int64_t& position) {
  Entry* entry = Find(handle);
  Description* d = entry ? entry->File.get() : nullptr;
  auto [o, r] = StartCall(FileCall::Seek, handle, d ? d->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  int e = NoError;
  if (d && d->Memory) {
    std::int64_t base =
        from == SeekFrom::Begin ? 0 : static_cast<std::int64_t>(d->Memory->Bytes.size());
    // Only positions before the start are refused. One beyond the end is accepted, and a later
    // write there fills the gap with zeros.
    if (base + offset < 0) return Answer(r, ErrnoBase + EINVAL);
    position = base + offset;
  } else {
    e = inner_.Seek(handle, offset, from, position);
  }
  if (e == NoError) {
    if (d) d->Pos = position;
    r.Position = position;
  }
  return Answer(r, e);
}

int FaultFiles::Delete(const char* path) {
  std::string name = PathOf(path);
  auto [o, r] = StartCall(FileCall::Delete, -1, name);
  if (o.Fail) return Answer(r, o.Error);
  if (crashed_) {
    r.Applied = false;
    bool known = false;
    auto memory = Named(name, known);
    if (known && !memory) return Answer(r, FileNotFound);
    if (!known) {
      std::uint16_t attributes = 0;
      int e = inner_.Attributes(path, attributes);
      if (e != NoError) return Answer(r, e);
      if (attributes & 0x10) return Answer(r, AccessDenied);
    }
    // The null entry hides the file that is still on disk; erasing the name instead would make it
    // visible again.
    names_[name] = nullptr;
    return Answer(r, NoError);
  }
  std::uint16_t attributes = 0;
  // Noted ahead of the deletion because the contents needed for an undo are gone after it; if the
  // deletion fails, the note is withdrawn below.
  if (inner_.Attributes(path, attributes) == NoError && (attributes & FileAttribute))
    NoteNameChange(FileCall::Delete, name, {});
  std::size_t noted = nameChanges_.size();
  int e = inner_.Delete(path);
  if (e == NoError) unsynced_.erase(name);
  else if (noted > 0 && nameChanges_.back().Kind == FileCall::Delete && nameChanges_.back().Path == name)
    nameChanges_.pop_back();  // nothing was deleted
  return Answer(r, e);
}

int FaultFiles::Rename(const char* from, const char* to) {
  std::string oldName = PathOf(from), newName = PathOf(to);
  auto [o, r] = StartCall(FileCall::Rename, -1, oldName);
  r.NewPath = newName;
  if (o.Fail) return Answer(r, o.Error);
  if (crashed_) {
    r.Applied = false;
    // The same refusals as the real system: no renaming onto an existing file.
    bool known = false;
    auto target = Named(newName, known);
    std::uint16_t attributes = 0;
    if (known ? target != nullptr : inner_.Attributes(to, attributes) == NoError)
      return Answer(r, AccessDenied);
    int e = NoError;
    // The contents must be in memory before the names change, since the disk still has the file
    // under its old name alone.
    auto memory = LoadByName(oldName, e);
    if (!memory) return Answer(r, e);
    if (!ParentPresent(newName)) return Answer(r, PathNotFound);
    names_[newName] = memory;
    names_[oldName] = nullptr;
    return Answer(r, NoError);
  }
  int e = inner_.Rename(from, to);
  if (e == NoError) {
    NoteNameChange(FileCall::Rename, oldName, newName);
    auto it = unsynced_.find(oldName);
    if (it != unsynced_.end()) {
      // Unsynced writes belong to the contents, not the name, so they follow the file and remain
      // at risk under the new one.
      unsynced_[newName] = std::move(it->second);
      unsynced_.erase(oldName);
    }
  }
  return Answer(r, e);
}

int FaultFiles::Attributes(const char* path, std::uint16_t& attributes) {
  std::string name = PathOf(path);
  auto [o, r] = StartCall(FileCall::Attributes, -1, name);
  if (o.Fail) return Answer(r, o.Error);
  if (crashed_) {
    bool known = false;
    auto memory = Named(name, known);
    if (known) {
      if (!memory) return Answer(r, FileNotFound);
      attributes = 0x20;
      return Answer(r, NoError);
    }
  }
  return Answer(r, inner_.Attributes(path, attributes));
}

int FaultFiles::Commit(OsHandle handle) {
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::Commit, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  if (crashed_) {
    r.Applied = false;
    // After a crash a known handle is told its data is durable though nothing reaches the disk; an
    // unknown one is left to the inner service to judge.
    if (entry) return Answer(r, NoError);
  }
  int e = inner_.Commit(handle);
  // Drops the path's history only after a successful commit; after a failed one its writes can
  // still be lost in a power cut.
  if (e == NoError && entry) unsynced_.erase(entry->File->Path);
  return Answer(r, e);
}

int FaultFiles::SyncDirectory(const char* path) {
  std::string name = PathOf(path);
  auto [o, r] = StartCall(FileCall::SyncDirectory, -1, name);
  if (o.Fail) return Answer(r, o.Error);
  if (crashed_) {
    r.Applied = false;
    return Answer(r, NoError);
  }
  int e = inner_.SyncDirectory(path);
  if (e == NoError) {
    // The directory taken as synced is the parent of path, so path is expected to name something
    // inside it. A change becomes durable once its last awaited directory is removed: a rename
    // from a/x to b/y needs both a and b.
    const std::string dir = DirectoryOf(name);
    for (NameChange& c : nameChanges_) std::erase(c.Directories, dir);
    std::erase_if(nameChanges_, [](const NameChange& c) { return c.Directories.empty(); });
  }
  return Answer(r, e);
}

int FaultFiles::Duplicate(OsHandle handle, OsHandle& duplicate) {
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::Duplicate, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  if (entry && !entry->Real) {
    // Both handles share one description, so a seek or read through either moves the position of
    // both.
    duplicate = NewMemoryHandle(entry->File);
    r.Handle = duplicate;
    return Answer(r, NoError);
  }
  OsHandle h = -1;
  int e = inner_.Duplicate(handle, h);
  if (e == NoError) {
    duplicate = h;
    r.Handle = h;
    if (entry) {
      auto file = entry->File;
      handles_[h] = Entry{std::move(file), true};
    }
  }
  return Answer(r, e);
}

int FaultFiles::Lock(OsHandle handle, bool exclusive) {
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::Lock, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  if (entry && !entry->Real) return Answer(r, NoError);  // a file that lives only in memory
  return Answer(r, inner_.Lock(handle, exclusive));
}

int FaultFiles::CopyAccess(const char* from, const char* to) {
  auto [o, r] = StartCall(FileCall::CopyAccess, -1, PathOf(from));
  r.NewPath = PathOf(to);
  if (o.Fail) return Answer(r, o.Error);
  if (crashed_) {
    r.Applied = false;
    return Answer(r, NoError);
  }
  return Answer(r, inner_.CopyAccess(from, to));
}

// ---- mapping ----

int FaultFiles::Map(OsHandle handle, std::int64_t, MappedView& view) {
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::Map, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  view.Base = nullptr;
  // The view claims 2^40 bytes whatever the file's length and has no memory behind it. ReadMapped
  // and VisitMapped ignore it and read through ReadAt, so its base must not be dereferenced.
  view.Reserved = view.Valid = std::int64_t{1} << 40;
  return Answer(r, NoError);
}

int FaultFiles::ReadMapped(OsHandle handle, const MappedView&, std::int64_t position,
                           void* buffer, std::uint32_t count, std::uint32_t& got) {
  return ReadAt(handle, position, buffer, count, got);
}

bool FaultFiles::VisitMapped(OsHandle handle, const MappedView&, std::int64_t position,
                             std::uint32_t count, MappedVisit visit, void* context) {
  // False means visit was not called, which also happens on a read error or when fewer than count
  // bytes are there. The bytes passed to visit are a temporary copy, valid only until it returns.
  if (!mapsInPlace_) return false;
  std::vector<std::uint8_t> copy(count);
  std::uint32_t got = 0;
  if (ReadAt(handle, position, copy.data(), count, got) != NoError || got < count) return false;
  visit(copy.data(), context);
  return true;
}

}  // namespace tamblin::platform
