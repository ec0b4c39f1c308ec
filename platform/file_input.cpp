/*
 * Feeds an istream from positioned reads of up to 65536 bytes, each starting where the last one
 * ended.
 */
#include "platform/file_input.h"

namespace tamblin::platform {

namespace {

constexpr std::uint32_t PieceBytes = 1 << 16;

}  // namespace

FileInput::Buffer::Buffer(const std::string& path, FileInput& stream)
    : file_(path), stream_(stream), piece_(PieceBytes) {}

FileInput::Buffer::int_type FileInput::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A 70000-byte file can arrive as 65536, 4464, then 0 bytes; 0 means end or failure, which
  // Error() tells apart.
  std::uint32_t got = file_.ReadSome(next_, piece_.data(), PieceBytes);
  if (got == 0) {
    if (file_.Error() != NoError) stream_.setstate(std::ios::badbit);
    return traits_type::eof();
  }
  next_ += got;
  setg(piece_.data(), piece_.data(), piece_.data() + got);
  return traits_type::to_int_type(*gptr());
}

FileInput::FileInput(const std::string& path) : std::istream(nullptr), buffer_(path, *this) {
  // The base starts without a buffer because buffer_ is built after it. rdbuf() clears the stream
  // state, so failbit must be set afterwards.
  rdbuf(&buffer_);
  if (!buffer_.IsOpen()) setstate(std::ios::failbit);
}

}  // namespace tamblin::platform
