// Index K against the records: every entry's key compared with the key its record gives
// under a rebuild's key description, and every record in use that the index has no entry
// for. Findings in words, as check prints them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tamblin.h"
#include "tools/fileblock_files.h"
#include "tools/key_builder.h"
#include "tools/tool_error.h"

namespace tamblin::tool {

struct IndexRule {
  KeyNumber Index = 0;
  KeyBuilder Key;
};
// "K=KEYLEN[d]=OFFSET:LENGTH[:z]"; false with a reason in `error`.
bool ParseIndexRule(std::string_view text, IndexRule& rule, std::string& error);

// Appends what disagrees to `findings`. False with `error` set when the comparison could not
// be made (a rule that does not fit the index or the record, a read that failed).
bool CompareIndexWithRecords(Fileblock fb, const FileblockFacts& facts, const IndexRule& rule,
                             std::vector<std::string>& findings, ToolError& error, std::string& reason);

}  // namespace tamblin::tool
