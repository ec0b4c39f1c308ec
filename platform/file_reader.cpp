/*
 * Holds a file open read-only for the object's lifetime and reads at positions the caller gives. A
 * handle of -1 marks a failed open, and error_ keeps the latest failure, which later successes do
 * not clear.
 */
#include "platform/file_reader.h"

namespace tamblin::platform {

FileReader::FileReader(const std::string& path) {
  OsHandle handle = -1;
  error_ = Files().Open(path.c_str(), true, handle);
  if (error_ == NoError) handle_ = handle;
}

FileReader::~FileReader() {
  if (handle_ != -1) (void)Files().Close(handle_);
}

std::uint32_t FileReader::ReadSome(std::int64_t position, void* buffer, std::uint32_t count) {
  if (handle_ == -1) return 0;
  std::uint32_t got = 0;
  if (int e = Files().ReadAt(handle_, position, buffer, count, got); e != NoError) {
    error_ = e;
    return 0;
  }
  return got;
}

bool FileReader::ReadExact(std::int64_t position, void* buffer, std::uint32_t count) {
  // A read cut short by the end of the file gives false with error_ unchanged.
  return ReadSome(position, buffer, count) == count;
}

std::int64_t FileReader::Length() {
  if (handle_ == -1) return -1;
  std::int64_t end = 0;
  if (int e = Files().Seek(handle_, 0, SeekFrom::End, end); e != NoError) {
    error_ = e;
    return -1;
  }
  return end;
}

}  // namespace tamblin::platform
