// What "fbtool check" found, as lines of text or as JSON. A finding's words name what it is
// about ("index 2: page 7 ...", "data file: slot 12 ..."); the JSON form gives those parts as
// fields of their own beside the words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tool_error.h"

namespace tamblin::tool {

struct FindingParts {
  std::string Kind;                     // "index", "data", "header", "journal", "index_file", "save_file", "other"
  std::optional<int> Index;             // the index it is about
  std::optional<std::int64_t> Page;     // the index page it names first
  std::optional<std::int64_t> Reference;  // the record or slot it names first
};
FindingParts PartsOfFinding(const std::string& finding);

struct CheckReport {
  std::string Fileblock;              // the name as given
  std::vector<std::string> Findings;
  std::vector<std::string> Notes;     // what is worth saying but no damage
  std::optional<ToolError> Error;     // why the Fileblock could not be checked (or opened)
  std::string ErrorSubject;           // the file the error is about
  int Status = 0;                     // the exit status
  std::string Mismatch;               // an --index that does not fit the Fileblock (bad usage)
};

// {"fileblock": ..., "status": "ok"|"damaged"|"not checked", "exit": N,
//  "findings": [{"kind", "index", "page", "reference", "text"}...], "notes": [text...],
//  "error": {"file", "code", "message", "system"} or null}
std::string CheckReportJson(const CheckReport& report);

}  // namespace tamblin::tool
