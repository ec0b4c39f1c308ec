/*
 * Collects what a Fileblock's files say about themselves by reading their headers directly,
 * without opening the Fileblock. ReadFileblockFacts resolves the names, takes the file sizes and
 * decodes the data header; the dialog state and the index facts come after that because both
 * depend on the index count in it. Only a bad name or an unreadable data header makes it fail.
 * Trouble with the index file is noted in the facts, for the whole file or for a single index, and
 * the call still succeeds.
 */
#include "tools/fileblock_files.h"

#include <filesystem>

#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "engine/engine_file.h"
#include "engine/journal.h"
#include "engine/status.h"
#include "index/index_header.h"
#include "index/index_page.h"
#include "platform/file_reader.h"

namespace tamblin::tool {

namespace {

// A sound tree of fewer than 2^31 entries has at most 7 levels; a longer walk is a loop.
constexpr int MaxWalk = 32;

// Follows LeftmostChild from the root until it is 0 and counts each page read in ix.Height. An
// empty tree with root 0 keeps height 0; after a problem Height holds the levels read so far.
void WalkDown(platform::FileReader& in, std::int32_t rowLength, std::int32_t offset, IndexFacts& ix) {
  std::int32_t page = ix.RootPage;
  while (page != 0) {
    // The page number comes from the file, so it is checked before a file position is computed
    // from it.
    if (page < 1 || page > ix.Pages) {
      ix.Problem = "page " + std::to_string(page) + " outside 1.." + std::to_string(ix.Pages);
      return;
    }
    if (ix.Height == MaxWalk) {
      ix.Problem = "more than " + std::to_string(MaxWalk) + " levels (a loop)";
      return;
    }
    std::uint8_t bytes[PageHeader::EncodedLength];
    // Each row of the file holds one page of every index, in index order, and row 0 holds the
    // headers. With page lengths 512 and 1024 a row is 1536 bytes, and page 3 of index 2 lies at 3
    // * 1536 + 512 = 5120.
    if (!in.ReadExact(std::int64_t{page} * rowLength + offset, bytes, sizeof bytes)) {
      ix.Problem = "page " + std::to_string(page) + " lies beyond the end of the index file";
      return;
    }
    ++ix.Height;
    PageHeader head;
    head.DecodeFrom(bytes);
    page = head.LeftmostChild;
  }
}

// The dialog file's state from its size and, for the size of a network-mode dialog file,
// its first record.
DialogState DialogStateOf(const FileblockFacts& facts) {
  if (facts.DialogSize < 0) return DialogState::Absent;
  if (facts.DialogSize == 1) return DialogState::Clean;
  std::uint8_t tag[2];
  // The size is compared with INT32_MAX before the cast narrows it, and the file is opened only
  // when its length fits. Any other size, 0 included, counts as a pending journal.
  if (facts.DialogSize <= INT32_MAX &&
      IsNetworkDialogLength(static_cast<std::int32_t>(facts.DialogSize), facts.IndexCount) &&
      platform::FileReader(facts.Files.Dialog).ReadExact(1, tag, sizeof tag) && Get16(tag) == EndRecord::Tag)
    return DialogState::CleanNetworkShape;
  return DialogState::JournalPending;
}

// Every index header and the walk down each tree, or the index file's problem.
void ReadIndexFacts(FileblockFacts& facts) {
  platform::FileReader index(facts.Files.Index);
  // A file that exists but cannot be opened is also recorded as "missing"; IndexSize tells the two
  // apart, being -1 only when no length could be had.
  if (facts.IndexSize < 0 || !index.IsOpen()) {
    facts.IndexProblem = "missing";
    return;
  }
  std::int32_t rowLength = 0;
  std::vector<std::int32_t> offsets;
  for (int k = 1; k <= facts.IndexCount; ++k) {
    std::uint8_t raw[IndexHeader::EncodedLength];
    // Until the loop ends, rowLength is the sum of the page lengths before index k, which is where
    // its header starts.
    if (!index.ReadExact(rowLength, raw, sizeof raw)) {
      facts.IndexProblem = "too short for the header of index " + std::to_string(k);
      return;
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
      // The entry is kept with KeyLength 0, by which a caller can find the index at fault.
      facts.Indexes.push_back(ix);
      facts.IndexProblem = "index " + std::to_string(k) + " has an unusable page length";
      return;
    }
    ix.KeyLength = keyLength;
    offsets.push_back(rowLength);
    rowLength += s.PageLength;
    facts.Indexes.push_back(ix);
  }
  // The walks wait for the last header, because page positions need the length of the complete
  // row.
  for (std::size_t i = 0; i < facts.Indexes.size(); ++i)
    WalkDown(index, rowLength, offsets[i], facts.Indexes[i]);
}

}  // namespace

// A directory or other non-regular file also gives -1, as does a size that cannot be read.
std::int64_t FileLengthOf(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

bool ReadFileblockFacts(std::string_view name, FileblockFacts& facts, int& errorCode) {
  // Starts from fresh facts, so a reused object does not keep the indexes or problems of an
  // earlier call.
  facts = FileblockFacts{};
  if (!ResolveFileblockNames(name, facts.Files)) {
    errorCode = EngineError;
    return false;
  }
  facts.DataSize = FileLengthOf(facts.Files.Data);
  facts.IndexSize = FileLengthOf(facts.Files.Index);
  facts.DialogSize = FileLengthOf(facts.Files.Dialog);

  platform::FileReader data(facts.Files.Data);
  if (facts.DataSize < 0 || !data.IsOpen()) {
    errorCode = FileNotFound;
    return false;
  }
  std::uint8_t bytes[DataHeader::EncodedLength];
  if (!data.ReadExact(0, bytes, sizeof bytes)) {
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

  facts.Dialog = DialogStateOf(facts);
  if (facts.IndexCount > 0) ReadIndexFacts(facts);
  return true;
}

bool ReadRecordLength(const std::string& path, std::int32_t& recordLength) {
  std::uint8_t bytes[DataHeader::EncodedLength];
  // On failure recordLength keeps the value the caller gave it.
  if (!platform::FileReader(path).ReadExact(0, bytes, sizeof bytes)) return false;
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
