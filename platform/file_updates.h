// Small changes to a file by name through the file-services table, each opening the file,
// writing and closing it again: bytes added at its end, bytes written over at a position.
// Every call answers 0 or the system error of the call that failed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tamblin::platform {

// Adds the bytes at the end of the file, which is made when it does not exist.
int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes the bytes over those at position in the existing file.
int OverwriteInFile(const std::string& path, std::int64_t position, std::span<const std::uint8_t> bytes);

}  // namespace tamblin::platform
