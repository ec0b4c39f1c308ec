// A Fileblock's files read directly, read-only and without the engine: the file names the
// engine derives from a Fileblock name, the data header, each index header and the dialog
// file's state. Works on a Fileblock the engine would refuse to open (modified mark set,
// index file missing, journal pending).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_file.h"

namespace tamblin::tool {

// -1 when the file does not exist.
std::int64_t FileLengthOf(const std::string& path);

enum class DialogState { Absent, Clean, CleanNetworkShape, JournalPending };

struct IndexFacts {
  int Number = 0;
  std::int32_t PageLength = 0;
  int KeyLength = 0;           // 0 when the page length fits no key length
  bool AllowDuplicates = false;
  std::int32_t KeyCount = 0;
  std::int32_t RootPage = 0;
  std::int32_t Pages = 0;      // highest page number ever allocated
  std::int32_t FreePages = 0;
  std::int32_t FreeHead = -1;
  int Height = 0;              // levels from the root down its leftmost children
  std::string Problem;         // what made the header or the walk down unusable
};

struct FileblockFacts {
  FileblockFileNames Files;  // as the engine resolves the name
  std::int64_t DataSize = -1, IndexSize = -1, DialogSize = -1;
  // Data header.
  std::int32_t FreeHead = -1, FreeSlots = 0, Slots = 0, RecordLength = 0;
  int IndexCount = 0;
  std::uint8_t ModifiedMark = 0;
  DialogState Dialog = DialogState::Absent;
  std::vector<IndexFacts> Indexes;
  std::string IndexProblem;    // the index file is missing or too short
};

// False with an engine-style error code (9900 a name the engine refuses, 9903 data file
// missing, 10070 short header) when the data header cannot be read; index troubles are
// recorded in the facts instead.
bool ReadFileblockFacts(std::string_view name, FileblockFacts& facts, int& errorCode);

const char* DialogStateText(DialogState state);

// The record length in the data header at the start of `path` (a data file, or the save
// file an interrupted rebuild left); false when the file is missing or shorter than a header.
bool ReadRecordLength(const std::string& path, std::int32_t& recordLength);

}  // namespace tamblin::tool
