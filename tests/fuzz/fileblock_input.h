// Malformed-file fuzzing: one input carries the bytes of a Fileblock's files (data, index,
// dialog) and a byte of options; running it opens the Fileblock, walks and reads everything
// in bounded loops, asks for estimates, verifies, and optionally changes it.
//
// Layout of an input:
//   byte 0      options (below)
//   bytes 1-3   length of the data file bytes (little-endian, cut to what is there)
//   bytes 4-6   length of the index file bytes (the same)
//   then        the data file, the index file, and the rest is the dialog file
//
// Whatever the bytes hold, the engine must answer every call with a status (never crash, hang
// or leak); a run that finds otherwise aborts the process, which the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamblin::fuzz {

enum InputOptions : std::uint8_t {
  WritableOpen = 0x01,  // after the read-only pass, open it for writing as well
  ChangeRecords = 0x02, // in the writable pass add and delete records and keys
  DialogPresent = 0x04, // the dialog file exists (the rest of the input)
  IndexPresent = 0x08,  // the index file exists
  NoSaveMode = 0x10,    // the writable pass opens outside save mode
  BufferBits = 0xE0,    // page buffer of 8 + 4 * ((options >> 5) & 7) pages
};

struct FileblockInput {
  std::uint8_t Options = 0;
  std::vector<std::uint8_t> Data, Index, Dialog;
};

FileblockInput ParseInput(const std::uint8_t* bytes, std::size_t size);
std::vector<std::uint8_t> EncodeInput(const FileblockInput& input);

// Chooses a fresh scratch directory (on a memory file system when there is one) that the
// files are written to; removed again at exit. The current directory is left alone.
void PrepareScratchDirectory();
// The Fileblock name of the files there (data name FUZZ).
const std::string& FuzzFileblock();

// Writes the files, runs every pass and checks the engine's answers; aborts on a violation.
void RunInput(const FileblockInput& input);

}  // namespace tamblin::fuzz
