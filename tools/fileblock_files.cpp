#include "tools/fileblock_files.h"

#include <filesystem>
#include <fstream>

#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "engine/engine_file.h"
#include "engine/journal.h"
#include "engine/status.h"
#include "index/index_header.h"
#include "index/index_page.h"

namespace tamblin::tool {

namespace {

// Reads exactly n bytes at pos; false on a short read.
bool ReadAtPos(std::ifstream& in, std::int64_t pos, void* buffer, std::size_t n) {
  in.clear();
  in.seekg(pos);
  in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
  return in.gcount() == static_cast<std::streamsize>(n);
}

// A sound tree of fewer than 2^31 entries has at most 7 levels; a longer walk is a loop.
constexpr int MaxWalk = 32;

void WalkDown(std::ifstream& in, std::int32_t rowLength, std::int32_t offset, IndexFacts& ix) {
  std::int32_t page = ix.RootPage;
  while (page != 0) {
    if (page < 1 || page > ix.Pages) {
      ix.Problem = "page " + std::to_string(page) + " outside 1.." + std::to_string(ix.Pages);
      return;
    }
    if (ix.Height == MaxWalk) {
      ix.Problem = "more than " + std::to_string(MaxWalk) + " levels (a loop)";
      return;
    }
    std::uint8_t bytes[PageHeader::EncodedLength];
    if (!ReadAtPos(in, std::int64_t{page} * rowLength + offset, bytes, sizeof bytes)) {
      ix.Problem = "page " + std::to_string(page) + " lies beyond the end of the index file";
      return;
    }
    ++ix.Height;
    PageHeader head;
    head.DecodeFrom(bytes);
    page = head.LeftmostChild;
  }
}

}  // namespace

std::int64_t FileLengthOf(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

bool ReadFileblockFacts(std::string_view name, FileblockFacts& facts, int& errorCode) {
  facts = FileblockFacts{};
  if (!ResolveFileblockNames(name, facts.Files)) {
    errorCode = EngineError;
    return false;
  }
  facts.DataSize = FileLengthOf(facts.Files.Data);
  facts.IndexSize = FileLengthOf(facts.Files.Index);
  facts.DialogSize = FileLengthOf(facts.Files.Dialog);

  std::ifstream data(facts.Files.Data, std::ios::binary);
  if (facts.DataSize < 0 || !data) {
    errorCode = FileNotFound;
    return false;
  }
  std::uint8_t bytes[DataHeader::EncodedLength];
  if (!ReadAtPos(data, 0, bytes, sizeof bytes)) {
    errorCode = FileReadError;
    return false;
  }
  DataHeader header;
  header.DecodeFrom(bytes);
  facts.IndexCount = header.IndexCount;
  facts.FreeHead = header.FreeHead;
  facts.FreeSlots = header.FreeCount;
  facts.Slots = header.SlotCount;
  facts.RecordLength = header.RecordLength;
  facts.ModifiedMark = header.ModifiedMark;

  if (facts.DialogSize < 0) {
    facts.Dialog = DialogState::Absent;
  } else if (facts.DialogSize == 1) {
    facts.Dialog = DialogState::Clean;
  } else {
    facts.Dialog = DialogState::JournalPending;
    std::ifstream dialog(facts.Files.Dialog, std::ios::binary);
    std::uint8_t tag[2];
    if (facts.DialogSize <= INT32_MAX && IsNetworkDialogLength(static_cast<std::int32_t>(facts.DialogSize), facts.IndexCount) &&
        ReadAtPos(dialog, 1, tag, sizeof tag) && Get16(tag) == EndRecord::Tag)
      facts.Dialog = DialogState::CleanNetworkShape;
  }

  if (facts.IndexCount == 0) return true;
  std::ifstream index(facts.Files.Index, std::ios::binary);
  if (facts.IndexSize < 0 || !index) {
    facts.IndexProblem = "missing";
    return true;
  }
  std::int32_t rowLength = 0;
  std::vector<std::int32_t> offsets;
  for (int k = 1; k <= facts.IndexCount; ++k) {
    std::uint8_t raw[IndexHeader::EncodedLength];
    if (!ReadAtPos(index, rowLength, raw, sizeof raw)) {
      facts.IndexProblem = "too short for the header of index " + std::to_string(k);
      return true;
    }
    IndexHeader s;
    s.DecodeFrom(raw);
    IndexFacts ix;
    ix.Number = k;
    ix.PageLength = s.PageLength;
    ix.AllowDuplicates = s.AllowDuplicates;
    ix.KeyCount = s.KeyCount;
    ix.RootPage = s.RootPage;
    ix.Pages = s.SlotCount;
    ix.FreePages = s.FreeCount;
    ix.FreeHead = s.FreeHead;
    int keyLength = 0;
    if (KeyLengthOfPage(s.PageLength, keyLength) != NoError) {
      // Without a usable page length the sections of the following indexes cannot be found.
      ix.Problem = "page length " + std::to_string(s.PageLength) + " fits no key length";
      facts.Indexes.push_back(ix);
      facts.IndexProblem = "index " + std::to_string(k) + " has an unusable page length";
      return true;
    }
    ix.KeyLength = keyLength;
    offsets.push_back(rowLength);
    rowLength += s.PageLength;
    facts.Indexes.push_back(ix);
  }
  for (std::size_t i = 0; i < facts.Indexes.size(); ++i)
    WalkDown(index, rowLength, offsets[i], facts.Indexes[i]);
  return true;
}

bool ReadRecordLength(const std::string& path, std::int32_t& recordLength) {
  std::ifstream in(path, std::ios::binary);
  std::uint8_t bytes[DataHeader::EncodedLength];
  if (!in || !ReadAtPos(in, 0, bytes, sizeof bytes)) return false;
  DataHeader header;
  header.DecodeFrom(bytes);
  recordLength = header.RecordLength;
  return true;
}

const char* DialogStateText(DialogState state) {
  switch (state) {
    case DialogState::Absent: return "absent";
    case DialogState::Clean: return "clean";
    case DialogState::CleanNetworkShape: return "clean (network shape)";
    case DialogState::JournalPending: return "unfinished journal: the next writable open repairs from it";
  }
  return "";
}

}  // namespace tamblin::tool
