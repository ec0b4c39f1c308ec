// POSIX implementation of the file services.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

#include "platform/file_services.h"
#include "platform/guarded_copy.h"

namespace tamblin::platform {

const char* FileCallName(FileCall call) {
  static const char* const names[] = {"create", "open",   "close",      "read",
                                      "write",  "seek",   "delete",     "rename",
                                      "attributes", "commit", "duplicate", "lock",
                                      "copy access", "map", "directory sync",
                                      "range lock", "identity"};
  auto i = static_cast<unsigned>(call);
  return i < static_cast<unsigned>(FileCall::Count) ? names[i] : "?";
}

namespace {

// True when the directory part of `path` exists, so that ENOENT means "file not found"
// rather than "path not found".
bool ParentExists(const char* path) {
  std::string p(path);
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? "/" : p.substr(0, slash);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string SystemErrorText(int systemError) {
  switch (systemError) {
    case NoError: return "no error";
    case FileNotFound: return std::strerror(ENOENT);
    case PathNotFound: return "No such directory, or a name the system refuses";
    case TooManyOpenFiles: return std::strerror(EMFILE);
    case AccessDenied: return std::strerror(EACCES);
    case InvalidHandle: return std::strerror(EBADF);
    case InvalidAccessCode: return std::strerror(EINVAL);
    case NotSameDevice: return std::strerror(EXDEV);
    case DriveNotReady: return "Drive not ready";
    case SharingViolation: return "In use by another program";
    case FileExists: return std::strerror(EEXIST);
    default:
      if (systemError > ErrnoBase) return std::strerror(systemError - ErrnoBase);
      return "System error " + std::to_string(systemError);
  }
}

int SystemErrorFromErrno(int err, const char* path) {
  switch (err) {
    case 0: return NoError;
    case ENOENT: return (path && !ParentExists(path)) ? PathNotFound : FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return PathNotFound;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR: return AccessDenied;
    case EBADF: return InvalidHandle;
    case EINVAL: return path ? InvalidAccessCode : ErrnoBase + err;
    case EXDEV: return NotSameDevice;
    // Removable media without a medium, or a device that went away: "drive not ready".
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: return DriveNotReady;
    default: return ErrnoBase + err;
  }
}

int FileServices::ReadAt(OsHandle handle, std::int64_t position, void* buffer, std::uint32_t count,
                         std::uint32_t& got) {
  got = 0;
  std::int64_t at = 0;
  int r = Seek(handle, position, SeekFrom::Begin, at);
  return r != NoError ? r : Read(handle, buffer, count, got);
}

int FileServices::WriteAt(OsHandle handle, std::int64_t position, const void* buffer,
                          std::uint32_t count, std::uint32_t& written) {
  written = 0;
  std::int64_t at = 0;
  int r = Seek(handle, position, SeekFrom::Begin, at);
  return r != NoError ? r : Write(handle, buffer, count, written);
}

int FileServices::WriteGathered(OsHandle handle, std::span<const WritePiece> pieces,
                                std::uint32_t& written) {
  written = 0;
  for (const WritePiece& piece : pieces) {
    if (piece.Length == 0) continue;  // a write of nothing would cut the file
    std::uint32_t n = 0;
    int r = Write(handle, piece.Data, piece.Length, n);
    written += n;
    if (r != NoError || n < piece.Length) return r;
  }
  return NoError;
}

void FileServices::CommitTogether(std::span<const OsHandle> handles, std::span<int> results) {
  for (std::size_t i = 0; i < handles.size() && i < results.size(); ++i)
    results[i] = Commit(handles[i]);
}

int FileServices::Map(OsHandle, std::int64_t, MappedView&) { return ErrnoBase + ENOSYS; }

int FileServices::LockRange(OsHandle, std::int64_t, std::int64_t, RangeMode) { return NoError; }

int FileServices::TestRange(OsHandle, std::int64_t, std::int64_t, bool, bool& heldElsewhere) {
  heldElsewhere = false;
  return NoError;
}

int FileServices::ProbeLock(OsHandle) { return NoError; }

int FileServices::CreateNew(const char* path, OsHandle& handle) {
  std::uint16_t attributes = 0;
  if (Attributes(path, attributes) == NoError) return FileExists;
  return Create(path, handle);
}

int FileServices::SameFile(OsHandle, const char*, bool& same) {
  same = true;
  return NoError;
}

int FileServices::ReadMapped(OsHandle handle, const MappedView&, std::int64_t position,
                             void* buffer, std::uint32_t count, std::uint32_t& got) {
  return ReadAt(handle, position, buffer, count, got);
}

void FileServices::Unmap(MappedView& view) { view = MappedView{}; }

bool FileServices::VisitMapped(OsHandle, const MappedView&, std::int64_t, std::uint32_t,
                               MappedVisit, void*) {
  return false;
}

namespace {

// Address space a view reserves for a file of `size` bytes: half as much again and 1 MiB,
// so that a growing file is mapped anew only now and then.
std::int64_t ViewSpan(std::int64_t size) {
  std::int64_t page = ::sysconf(_SC_PAGESIZE);
  std::int64_t want = size + size / 2 + (std::int64_t{1} << 20);
  return (want + page - 1) / page * page;
}

struct flock RangeOf(std::int64_t start, std::int64_t length) {
  struct flock range {};
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  range.l_pid = 0;  // required of open-file-description locks
  return range;
}

// The most pieces one writev takes here; longer lists go piece by piece.
constexpr std::size_t MaxGatheredPieces = 16;

// Repeats a transfer until `count` bytes moved, the end of the file (reads), or an error.
template <typename Transfer>
int Loop(std::uint32_t count, std::uint32_t& moved, bool stopAtEnd, Transfer transfer) {
  moved = 0;
  while (moved < count) {
    ssize_t n = transfer(moved);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemErrorFromErrno(errno, nullptr);
    }
    if (n == 0 && stopAtEnd) break;
    moved += static_cast<std::uint32_t>(n);
  }
  return NoError;
}

class PosixFiles final : public FileServices {
 public:
  int Create(const char* path, OsHandle& handle) override {
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return SystemErrorFromErrno(errno, path);
    handle = fd;
    return NoError;
  }
  int Open(const char* path, bool readOnly, OsHandle& handle) override {
    int fd = ::open(path, (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return SystemErrorFromErrno(errno, path);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return AccessDenied;
    }
    handle = fd;
    return NoError;
  }
  int Close(OsHandle handle) override {
    return ::close(handle) == 0 ? NoError : SystemErrorFromErrno(errno, nullptr);
  }
  int Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t& got) override {
    auto* p = static_cast<char*>(buffer);
    return Loop(count, got, true,
                [&](std::uint32_t done) { return ::read(handle, p + done, count - done); });
  }
  int Write(OsHandle handle, const void* buffer, std::uint32_t count,
            std::uint32_t& written) override {
    written = 0;
    if (count == 0) {
      off_t here = ::lseek(handle, 0, SEEK_CUR);
      if (here < 0 || ::ftruncate(handle, here) != 0) return SystemErrorFromErrno(errno, nullptr);
      return NoError;
    }
    auto* p = static_cast<const char*>(buffer);
    return Loop(count, written, false,
                [&](std::uint32_t done) { return ::write(handle, p + done, count - done); });
  }
  int WriteGathered(OsHandle handle, std::span<const WritePiece> pieces,
                    std::uint32_t& written) override {
    written = 0;
    iovec vectors[MaxGatheredPieces];
    if (pieces.size() > MaxGatheredPieces)
      return FileServices::WriteGathered(handle, pieces, written);
    std::uint32_t total = 0;
    int n = 0;
    for (const WritePiece& piece : pieces) {
      if (piece.Length == 0) continue;
      vectors[n++] = {const_cast<void*>(piece.Data), piece.Length};
      total += piece.Length;
    }
    // writev may move fewer bytes than asked: go on from where it stopped.
    iovec* next = vectors;
    while (written < total) {
      ssize_t moved = ::writev(handle, next, n - static_cast<int>(next - vectors));
      if (moved < 0) {
        if (errno == EINTR) continue;
        return SystemErrorFromErrno(errno, nullptr);
      }
      written += static_cast<std::uint32_t>(moved);
      for (auto left = static_cast<std::size_t>(moved); left > 0;) {
        if (left < next->iov_len) {
          next->iov_base = static_cast<char*>(next->iov_base) + left;
          next->iov_len -= left;
          break;
        }
        left -= next->iov_len;
        ++next;
      }
    }
    return NoError;
  }
  int ReadAt(OsHandle handle, std::int64_t position, void* buffer, std::uint32_t count,
             std::uint32_t& got) override {
    auto* p = static_cast<char*>(buffer);
    return Loop(count, got, true, [&](std::uint32_t done) {
      return ::pread(handle, p + done, count - done, position + done);
    });
  }
  int WriteAt(OsHandle handle, std::int64_t position, const void* buffer, std::uint32_t count,
              std::uint32_t& written) override {
    auto* p = static_cast<const char*>(buffer);
    return Loop(count, written, false, [&](std::uint32_t done) {
      return ::pwrite(handle, p + done, count - done, position + done);
    });
  }
  int Seek(OsHandle handle, std::int64_t offset, SeekFrom from, std::int64_t& position) override {
    off_t r = ::lseek(handle, offset, from == SeekFrom::Begin ? SEEK_SET : SEEK_END);
    if (r < 0) return SystemErrorFromErrno(errno, nullptr);
    position = r;
    return NoError;
  }
  int Delete(const char* path) override {
    return ::unlink(path) == 0 ? NoError : SystemErrorFromErrno(errno, path);
  }
  int Rename(const char* from, const char* to) override {
    // A rename onto an existing file is refused (AccessDenied), never a replacement: the file
    // there may be the only copy of something, a rebuild's save file for one.
    struct stat st;
    if (::stat(to, &st) == 0) return AccessDenied;
    if (::stat(from, &st) != 0) return SystemErrorFromErrno(errno, from);
    if (!ParentExists(to)) return PathNotFound;
    return ::rename(from, to) == 0 ? NoError : SystemErrorFromErrno(errno, to);
  }
  int Attributes(const char* path, std::uint16_t& attributes) override {
    struct stat st;
    if (::lstat(path, &st) != 0) return SystemErrorFromErrno(errno, path);
    attributes = S_ISDIR(st.st_mode) ? DirectoryAttribute
                 : S_ISREG(st.st_mode) ? FileAttribute
                                       : SpecialAttribute;
    return NoError;
  }
  int Commit(OsHandle handle) override {
    return ::fdatasync(handle) == 0 ? NoError : SystemErrorFromErrno(errno, nullptr);
  }
  // Each sync waits for its own file's writes to reach the disk, and the disk serves them
  // together. A file whose thread cannot be started is synced by the calling thread.
  void CommitTogether(std::span<const OsHandle> handles, std::span<int> results) override {
    const std::size_t n = std::min(handles.size(), results.size());
    constexpr std::size_t MaxHelpers = 8;
    std::thread helpers[MaxHelpers];
    bool helped[MaxHelpers + 1] = {};
    for (std::size_t i = 1; i < n && i <= MaxHelpers; ++i) {
      try {
        helpers[i - 1] = std::thread([&, i] { results[i] = Commit(handles[i]); });
        helped[i] = true;
      } catch (const std::exception&) {
        // no thread: synced below
      }
    }
    for (std::size_t i = 0; i < n; ++i)
      if (i > MaxHelpers || !helped[i]) results[i] = Commit(handles[i]);
    for (std::thread& t : helpers)
      if (t.joinable()) t.join();
  }
  int SyncDirectory(const char* path) override {
    std::string p(path);
    auto slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SystemErrorFromErrno(errno, dir.c_str());
    int r = ::fsync(fd) == 0 ? NoError : SystemErrorFromErrno(errno, nullptr);
    ::close(fd);
    return r;
  }
  int Duplicate(OsHandle handle, OsHandle& duplicate) override {
    int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return SystemErrorFromErrno(errno, nullptr);
    duplicate = fd;
    return NoError;
  }
  int Lock(OsHandle handle, bool exclusive) override {
    // flock locks belong to the open file description, so closing a duplicate keeps them,
    // and two opens of one file conflict even within one program.
    if (::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return NoError;
    return errno == EWOULDBLOCK ? SharingViolation : SystemErrorFromErrno(errno, nullptr);
  }
  // Open-file-description locks: owned by the open, not the process, so that closing another
  // descriptor of the same file (a probe, a flush's duplicate) keeps them, and two opens in
  // one program conflict as two programs do.
  int LockRange(OsHandle handle, std::int64_t start, std::int64_t length, RangeMode mode) override {
    struct flock range = RangeOf(start, length);
    range.l_type = mode == RangeMode::Exclusive ? F_WRLCK : mode == RangeMode::Shared ? F_RDLCK : F_UNLCK;
    while (::fcntl(handle, F_OFD_SETLK, &range) != 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EACCES ? SharingViolation : SystemErrorFromErrno(errno, nullptr);
    }
    return NoError;
  }
  int TestRange(OsHandle handle, std::int64_t start, std::int64_t length, bool exclusive,
                bool& heldElsewhere) override {
    struct flock range = RangeOf(start, length);
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    if (::fcntl(handle, F_OFD_GETLK, &range) != 0) return SystemErrorFromErrno(errno, nullptr);
    heldElsewhere = range.l_type != F_UNLCK;
    return NoError;
  }
  int ProbeLock(OsHandle handle) override {
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? SharingViolation : SystemErrorFromErrno(errno, nullptr);
    ::flock(handle, LOCK_UN);
    return NoError;
  }
  int CreateNew(const char* path, OsHandle& handle) override {
    int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? FileExists : SystemErrorFromErrno(errno, path);
    handle = fd;
    return NoError;
  }
  int SameFile(OsHandle handle, const char* path, bool& same) override {
    struct stat open, named;
    if (::fstat(handle, &open) != 0) return SystemErrorFromErrno(errno, nullptr);
    if (::stat(path, &named) != 0) {
      if (errno != ENOENT) return SystemErrorFromErrno(errno, path);
      same = false;
      return NoError;
    }
    same = open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    return NoError;
  }
  int CopyAccess(const char* from, const char* to) override {
    struct stat st;
    if (::stat(from, &st) != 0) return SystemErrorFromErrno(errno, from);
    return ::chmod(to, st.st_mode & 07777) == 0 ? NoError : SystemErrorFromErrno(errno, to);
  }
  // The view is shared and read-only: writes through pwrite are seen in it at once (one page
  // cache). Bytes past the end of the file are never read from it (Valid), so only someone
  // else cutting the file or a failing disk can make a read fault; GuardedCopy turns that
  // into a pread, which reports it as the system sees it.
  int Map(OsHandle handle, std::int64_t needed, MappedView& view) override {
    if (!PrepareGuardedCopies()) return ErrnoBase + ENOTSUP;
    struct stat st;
    if (::fstat(handle, &st) != 0) return SystemErrorFromErrno(errno, nullptr);
    std::int64_t size = st.st_size;
    if (view.Base && size <= view.Reserved) {
      view.Valid = size;
      return NoError;
    }
    std::int64_t span = ViewSpan(size > needed ? size : needed);
    void* base = view.Base
                     ? ::mremap(const_cast<std::uint8_t*>(view.Base),
                                static_cast<std::size_t>(view.Reserved),
                                static_cast<std::size_t>(span), MREMAP_MAYMOVE)
                     : ::mmap(nullptr, static_cast<std::size_t>(span), PROT_READ, MAP_SHARED,
                              handle, 0);
    if (base == MAP_FAILED) return SystemErrorFromErrno(errno, nullptr);
    // Records are read one at a time wherever the index leads: a fault reads its own page,
    // not the system's read-ahead window around it.
    ::madvise(base, static_cast<std::size_t>(span), MADV_RANDOM);
    view.Base = static_cast<const std::uint8_t*>(base);
    view.Reserved = span;
    view.Valid = size;
    return NoError;
  }
  int ReadMapped(OsHandle handle, const MappedView& view, std::int64_t position, void* buffer,
                 std::uint32_t count, std::uint32_t& got) override {
    if (!view.Base || position < 0 || position + count > view.Valid ||
        !GuardedCopy(buffer, view.Base + position, count))
      return ReadAt(handle, position, buffer, count, got);
    got = count;
    return NoError;
  }
  bool MapsInPlace() override { return true; }
  bool VisitMapped(OsHandle, const MappedView& view, std::int64_t position, std::uint32_t count,
                   MappedVisit visit, void* context) override {
    if (!view.Base || position < 0 || position + count > view.Valid) return false;
    return GuardedVisit(view.Base + position, visit, context);
  }
  void Prefetch(const MappedView& view, std::int64_t position, std::uint32_t count) override {
    // A prefetch instruction is dropped rather than faulting on a page it cannot reach.
    if (!view.Base || position < 0 || position + count > view.Valid) return;
    __builtin_prefetch(view.Base + position);
    // The mapping is advised random, so the system reads no more than a fault's own page.
    // Prefetches a short step ahead of each other are a walk through records stored in that
    // order: the window ahead is asked for in one call, as read-ahead would have read it.
    constexpr std::int64_t Step = 4096, Window = 256 * 1024;
    const bool ascending = view.LastPrefetch >= 0 && position >= view.LastPrefetch &&
                           position - view.LastPrefetch <= Step;
    view.LastPrefetch = position;
    if (!ascending || position + count <= view.ReadAheadTo) return;
    const std::int64_t from = position & ~(Step - 1);
    const std::int64_t to = std::min(view.Valid, from + Window);
    ::madvise(const_cast<std::uint8_t*>(view.Base) + from, static_cast<std::size_t>(to - from),
              MADV_WILLNEED);
    view.ReadAheadTo = to;
  }
  void Unmap(MappedView& view) override {
    if (view.Base) ::munmap(const_cast<std::uint8_t*>(view.Base), static_cast<std::size_t>(view.Reserved));
    view = MappedView{};
  }
  std::uint16_t Version() override { return 0x0616; }  // behaves like 6.22: commit available
};

FileServices* gActive = nullptr;

}  // namespace

FileServices& PosixFileServices() {
  // Never destroyed: the termination chain still closes files after static destructors ran.
  static auto* files = new PosixFiles;
  return *files;
}

FileServices& Files() { return gActive ? *gActive : PosixFileServices(); }

void SetFileServices(FileServices* services) { gActive = services; }

}  // namespace tamblin::platform
