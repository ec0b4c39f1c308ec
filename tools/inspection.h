// Opening a Fileblock read-only for looking at it, even when the engine would refuse a
// plain open: with the modified mark set, or with an unfinished journal in the dialog file,
// the data and index files are copied to a temporary directory, the copy's mark is cleared,
// and the copy is opened instead. The Fileblock's own files are never written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tamblin.h"
#include "tools/fileblock_files.h"
#include "tools/fileblock_location.h"
#include "tools/tool_error.h"

namespace tamblin::tool {

// What the headers say against the files' sizes, in plain words: a header no Fileblock has
// (NotAFileblock: its figures mean nothing), a data file that does not hold the header's
// slots, an index file the header ignores, a save file an interrupted rebuild left. The files
// are named as seen from the data file's directory.
struct HeaderReview {
  bool NotAFileblock = false;
  std::vector<std::string> Findings;
};
HeaderReview ReviewHeaders(const FileblockFacts& facts, const FileblockLocation& where);

// The free chain of the data file from its head, read through the records' FreeLinks; false
// with `error` set (10170) when it leaves 1..slots or comes round to a slot again.
bool ReadFreeChain(Fileblock fb, const FileblockFacts& facts, std::vector<std::int32_t>& chain, ToolError& error);

class Inspection {
 public:
  Inspection() = default;
  Inspection(const Inspection&) = delete;
  Inspection& operator=(const Inspection&) = delete;
  ~Inspection();

  // Reads the facts and opens the Fileblock. False with Error() set on failure (a data file
  // that cannot be read reports its code there too).
  bool Open(std::string_view name);
  const ToolError& Error() const { return error_; }
  void Close();

  Fileblock Handle() const { return fb_; }
  const FileblockFacts& Facts() const { return facts_; }
  // True when the copy was needed and is what Handle() shows.
  bool OnCopy() const { return !copyDir_.empty(); }

 private:
  bool OpenCopy();

  Fileblock fb_ = nullptr;
  FileblockFacts facts_;
  ToolError error_;
  std::filesystem::path copyDir_;
};

}  // namespace tamblin::tool
