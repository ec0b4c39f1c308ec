// The Fileblock fbview shows, opened read-only after the checks fbtool info makes of its
// headers: a file that is no Fileblock, an index file that is missing, unreadable or cut
// short, and a Fileblock another program holds are each said in one line naming the file
// and the cause, instead of the engine's bare code. A Fileblock that was not closed cleanly
// is shown from a copy, as fbtool check does, since nothing here may write to it.
#pragma once

#include <string>
#include <string_view>

#include "tamblin.h"
#include "tools/fileblock_files.h"
#include "tools/fileblock_location.h"
#include "tools/inspection.h"

namespace tamblin::viewer {

class ViewedFileblock {
 public:
  // Changes into the data file's directory (the engine takes short names) and opens the
  // Fileblock. False with Problem() set.
  bool Open(std::string_view name);
  void Close() { inspection_.Close(); }

  Fileblock Handle() const { return inspection_.Handle(); }
  const tool::FileblockFacts& Facts() const { return inspection_.Facts(); }
  // The name as the user gave it.
  const std::string& Name() const { return where_.Given; }
  // True when the Fileblock was not closed cleanly and a copy of it is shown.
  bool OnCopy() const { return inspection_.OnCopy(); }
  // "FILE: cause", one line.
  const std::string& Problem() const { return problem_; }

  // What went wrong after an engine call failed while browsing, in one line: what the files
  // show now (cut short, no longer a Fileblock, ...) naming the file, or else the Fileblock's
  // name with the engine's code and message.
  std::string DescribeFailure() const;

 private:
  tool::FileblockLocation where_;
  tool::Inspection inspection_;
  std::string problem_;
};

// What the facts of a Fileblock's files say against showing it, as "FILE: cause", or empty:
// the headers' plausibility (tool::ReviewHeaders), an index file that is missing, unreadable
// or too short for the pages its headers count. `where` gives the files as the user wrote them.
std::string FilesProblem(const tool::FileblockFacts& facts, const tool::FileblockLocation& where);

}  // namespace tamblin::viewer
