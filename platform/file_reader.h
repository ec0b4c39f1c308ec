// A file read by name through the file-services table, for the programs that look at files
// themselves (a Fileblock's files outside the engine, a script, a listing): every read is a
// call of the table, so that a fault-injecting table fails it and counts it as it does the
// engine's. Opened read-only at construction, closed at destruction.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_services.h"

namespace tamblin::platform {

class FileReader {
 public:
  explicit FileReader(const std::string& path);
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  bool IsOpen() const { return handle_ != -1; }
  // The system error of the open, or of the last read that failed; 0 when none did.
  int Error() const { return error_; }

  // Exactly count bytes at position; false when fewer are there or the read fails.
  bool ReadExact(std::int64_t position, void* buffer, std::uint32_t count);
  // Up to count bytes at position; how many were read (0 at the end and on a failure).
  std::uint32_t ReadSome(std::int64_t position, void* buffer, std::uint32_t count);
  // The file's length in bytes; -1 when it cannot be learnt.
  std::int64_t Length();

 private:
  OsHandle handle_ = -1;
  int error_ = NoError;
};

}  // namespace tamblin::platform
