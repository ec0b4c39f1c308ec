// An input stream over a file read through the file-services table (FileReader), for text
// that a program reads line by line: a script, a listing. A read that fails marks the stream
// bad, as a file stream's failed read does; Error() says why.
#pragma once

#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/file_reader.h"

namespace tamblin::platform {

class FileInput : public std::istream {
 public:
  // A stream that cannot be opened fails at once (!*this); Error() is the open's error.
  explicit FileInput(const std::string& path);
  int Error() const { return buffer_.Error(); }

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer(const std::string& path, FileInput& stream);
    bool IsOpen() const { return file_.IsOpen(); }
    int Error() const { return file_.Error(); }

   protected:
    int_type underflow() override;

   private:
    FileReader file_;
    FileInput& stream_;
    std::int64_t next_ = 0;  // where the next piece is read
    std::vector<char> piece_;
  };

  Buffer buffer_;
};

}  // namespace tamblin::platform
