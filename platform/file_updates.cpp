/*
 * Each call opens the file through the installed table, writes the whole span in one call and
 * closes the handle again. An error from opening returns at once; everything after it passes
 * through one closing step, so the handle is released even when the work failed.
 */
#include "platform/file_updates.h"

#include "platform/file_services.h"

namespace tamblin::platform {

namespace {

// Writes all of the bytes with `write`; a write cut short is a full disk.
template <typename Write>
int WriteAll(std::span<const std::uint8_t> bytes, Write write) {
  std::uint32_t written = 0;
  auto count = static_cast<std::uint32_t>(bytes.size());
  if (int e = write(bytes.data(), count, written); e != NoError) return e;
  return written == count ? NoError : ErrnoBase + ENOSPC;
}

// The error of the work, else that of the close.
int Closed(OsHandle handle, int error) {
  int closed = Files().Close(handle);
  return error != NoError ? error : closed;
}

}  // namespace

int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileServices& files = Files();
  OsHandle handle = -1;
  int e = files.Open(path.c_str(), false, handle);
  // Create truncates, so it may run only when Open found no file; any other error must not reach
  // it.
  if (e == FileNotFound) e = files.Create(path.c_str(), handle);
  if (e != NoError) return e;
  std::int64_t end = 0;
  e = files.Seek(handle, 0, SeekFrom::End, end);
  if (e == NoError && !bytes.empty())
    e = WriteAll(bytes, [&](const void* data, std::uint32_t count, std::uint32_t& written) {
      return files.Write(handle, data, count, written);
    });
  return Closed(handle, e);
}

int OverwriteInFile(const std::string& path, std::int64_t position, std::span<const std::uint8_t> bytes) {
  FileServices& files = Files();
  OsHandle handle = -1;
  if (int e = files.Open(path.c_str(), false, handle); e != NoError) return e;
  // An empty span must skip the write: WriteAt's default seeks and calls Write, where 0 bytes cut
  // the file at position.
  int e = bytes.empty() ? NoError
                        : WriteAll(bytes, [&](const void* data, std::uint32_t count, std::uint32_t& written) {
                            return files.WriteAt(handle, position, data, count, written);
                          });
  return Closed(handle, e);
}

}  // namespace tamblin::platform
