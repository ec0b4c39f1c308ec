#include "tools/script.h"

#include <algorithm>

#include "tools/hex.h"
#include "tools/script_fields.h"

namespace tamblin::tool {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> SplitFields(std::string_view line) {
  if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::string ScriptFields::Bytes(std::size_t i) const {
  auto bytes = FromHex(words_.at(i));
  if (!bytes) throw ScriptSyntaxError{"bad hexadecimal \"" + std::string(words_.at(i)) + "\""};
  return *bytes;
}

KeyString ScriptFields::Key(std::size_t i) const { return KeyString(Bytes(i)); }

constexpr std::size_t Any = static_cast<std::size_t>(-1);

const std::vector<ScriptRunner::Operation>& ScriptRunner::Operations() {
  static const std::vector<Operation> table = WithBrowseOperations({
      {"MakeFileblock", "MakeFileblock NAME RECLEN KEYLEN[d] ...", 2, Any, &ScriptRunner::DoMakeFileblock},
      {"OpenFileblock", "OpenFileblock NAME [readonly] [save]", 1, 3, &ScriptRunner::DoOpenFileblock},
      {"FlushFileblock", "FlushFileblock", 0, 0, &ScriptRunner::DoFlushFileblock},
      {"CloseFileblock", "CloseFileblock", 0, 0, &ScriptRunner::DoCloseFileblock},
      {"AddRecord", "AddRecord HEX", 1, 1, &ScriptRunner::DoAddRecord},
      {"GetRecord", "GetRecord REF", 1, 1, &ScriptRunner::DoGetRecord},
      {"PutRecord", "PutRecord REF HEX", 2, 2, &ScriptRunner::DoPutRecord},
      {"DeleteRecord", "DeleteRecord REF", 1, 1, &ScriptRunner::DoDeleteRecord},
      {"UsedRecords", "UsedRecords", 0, 0, &ScriptRunner::DoUsedRecords},
      {"AddKey", "AddKey K REF HEXKEY", 3, 3, &ScriptRunner::DoAddKey},
      {"DeleteKey", "DeleteKey K REF HEXKEY", 3, 3, &ScriptRunner::DoDeleteKey},
      {"NextKey", "NextKey K [REF HEXKEY]", 1, 3, &ScriptRunner::DoNextKey},
      {"PrevKey", "PrevKey K [REF HEXKEY]", 1, 3, &ScriptRunner::DoPrevKey},
      {"SearchKey", "SearchKey K HEXKEY", 2, 2, &ScriptRunner::DoSearchKey},
      {"FindKeyAndRef", "FindKeyAndRef K REF HEXKEY DIR", 4, 4, &ScriptRunner::DoFindKeyAndRef},
      {"UsedKeys", "UsedKeys K", 1, 1, &ScriptRunner::DoUsedKeys},
      {"ApproxRelativePosition", "ApproxRelativePosition K SCALE REF HEXKEY", 4, 4,
       &ScriptRunner::DoApproxRelativePosition},
      {"ApproxKeyAndRef", "ApproxKeyAndRef K RELPOS SCALE", 3, 3, &ScriptRunner::DoApproxKeyAndRef},
      {"RebuildFileblock", "RebuildFileblock NAME RECLEN KEYLEN[d]=OFFSET:LENGTH[:z] ...", 2, Any,
       &ScriptRunner::DoRebuildFileblock},
      {"VerifyFileblock", "VerifyFileblock", 0, 0, &ScriptRunner::DoVerifyFileblock},
  });
  return table;
}

void ScriptRunner::RunLine(std::string_view line) {
  std::vector<std::string_view> words = SplitFields(line);
  if (words.empty()) return;
  const auto& ops = Operations();
  auto op = std::find_if(ops.begin(), ops.end(), [&](const Operation& o) { return words[0] == o.Name; });
  if (op == ops.end()) {
    PrintLine("error syntax unknown operation \"" + std::string(words[0]) + "\"");
    return;
  }
  ScriptFields fields(std::vector<std::string_view>(words.begin() + 1, words.end()));
  if (fields.Count() < op->MinFields || fields.Count() > op->MaxFields) {
    PrintLine("error syntax usage: " + std::string(op->Synopsis));
    return;
  }
  try {
    (this->*(op->Run))(fields);
  } catch (const ScriptSyntaxError& e) {
    PrintLine("error syntax " + e.Text);
  }
}

void ScriptRunner::PrintLine(const std::string& line) { out_ << line << '\n' << std::flush; }

void ScriptRunner::Report(const std::string& result) {
  if (EngineOk) {
    PrintLine(result.empty() ? "ok" : "ok " + result);
    return;
  }
  std::string message = ErrorMessage(EngineError);
  PrintLine("error " + std::to_string(EngineError) + (message.empty() ? "" : " " + message));
}

std::string ScriptRunner::Entry(RecordRef ref, const KeyString& key) {
  return std::to_string(ref) + " " + (key.Empty() ? "-" : ToHex(key.View()));
}

bool RunScript(std::istream& in, std::ostream& out) {
  ScriptRunner runner(out);
  std::string line;
  while (std::getline(in, line)) runner.RunLine(line);
  return !in.bad();
}

}  // namespace tamblin::tool
