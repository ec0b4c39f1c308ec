/*
 * Runs a script one line at a time, turning each line into an operation and its printed answer.
 * RunScript feeds lines to a single ScriptRunner, whose RunLine splits the line, looks the first
 * word up in a static table, checks the number of fields and calls the handler through a member
 * pointer. ScriptFields converts words only when a handler asks for them and throws on bad input,
 * which RunLine turns into a result line. Handlers return nothing, so success travels through
 * failed_: RunLine clears it, PrintLine sets it, and RunLine returns its inverse.
 */
#include "tools/script.h"

#include <algorithm>

#include "platform/file_services.h"
#include "tools/hex.h"
#include "tools/script_fields.h"

namespace tamblin::tool {

namespace {

// '\r' counts as a blank so that a line ending in CR LF does not carry the CR into its last word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Fields are separated by blanks; a field that starts with a double quote runs to the
// closing quote (blanks and "#" inside are text), and "#" elsewhere starts a comment.
std::vector<std::string_view> SplitFields(std::string_view line) {
  // The words are views into the caller's line, so they must not outlive it; RunScript reuses its
  // string only after RunLine has returned.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Tested again after the blanks are skipped, or trailing blanks would yield an empty last
    // word.
    if (i == line.size() || line[i] == '#') break;
    std::size_t start = i;
    if (line[i] == '"') {
      // A backslash takes the next character with it, so \" does not end the text. Escapes are
      // only stepped over here; FromQuoted decodes them. Without a closing quote the word runs to
      // the end of the line.
      for (++i; i < line.size() && line[i] != '"'; ++i)
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
      if (i < line.size()) ++i;  // the closing quote
    }
    while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') ++i;
    // The quotes stay in the word, because Bytes tells text from hexadecimal by them. AddKey 1 $
    // "a #b"#x gives four words, the last being "a #b" with its quotes; the second # starts the
    // comment.
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

// An index past the last word makes at() throw std::out_of_range, which RunLine does not catch, so
// handlers must check Count() before reading an optional field.
std::string ScriptFields::Bytes(std::size_t i) const {
  std::string_view word = words_.at(i);
  if (!word.empty() && word[0] == '"') {
    auto text = FromQuoted(word);
    if (!text) throw ScriptSyntaxError{"bad quoted text " + std::string(word)};
    return *text;
  }
  auto bytes = FromHex(word);
  if (!bytes) throw ScriptSyntaxError{"bad hexadecimal \"" + std::string(word) + "\""};
  return *bytes;
}

KeyString ScriptFields::Key(std::size_t i) const { return KeyString(Bytes(i)); }

KeyString ScriptFields::WholeKey(std::size_t i) const {
  // The length is checked on the raw bytes, since a KeyString has already been cut and could not
  // show the excess. A key of exactly MaxKeyLen bytes passes.
  std::string bytes = Bytes(i);
  if (bytes.size() > MaxKeyLen)
    throw ScriptSyntaxError{"key longer than " + std::to_string(MaxKeyLen) + " bytes (" +
                            std::to_string(bytes.size()) + ")"};
  return KeyString(bytes);
}

// The largest std::size_t, so the upper bound check in RunLine can never fail.
constexpr std::size_t Any = static_cast<std::size_t>(-1);

const std::vector<ScriptRunner::Operation>& ScriptRunner::Operations() {
  // Built once, on the first call. The two bounds cannot express a gap between them: BrowseOpen
  // takes 2 to 5 fields, so 3 gets past RunLine and DoBrowseOpen has to refuse it itself.
  static const std::vector<Operation> table = WithBrowseOperations({
      {"MakeFileblock", "MakeFileblock NAME RECLEN KEYLEN[d] ...", 2, Any, &ScriptRunner::DoMakeFileblock},
      {"OpenFileblock", "OpenFileblock NAME [readonly] [save]", 1, 3, &ScriptRunner::DoOpenFileblock},
      {"FlushFileblock", "FlushFileblock", 0, 0, &ScriptRunner::DoFlushFileblock},
      {"CloseFileblock", "CloseFileblock", 0, 0, &ScriptRunner::DoCloseFileblock},
      {"BeginBatch", "BeginBatch", 0, 0, &ScriptRunner::DoBeginBatch},
      {"CommitBatch", "CommitBatch", 0, 0, &ScriptRunner::DoCommitBatch},
      {"AbortBatch", "AbortBatch", 0, 0, &ScriptRunner::DoAbortBatch},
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
      {"LockFileblock", "LockFileblock", 0, 0, &ScriptRunner::DoLockFileblock},
      {"ReadLockFileblock", "ReadLockFileblock", 0, 0, &ScriptRunner::DoReadLockFileblock},
      {"UnlockFileblock", "UnlockFileblock", 0, 0, &ScriptRunner::DoUnlockFileblock},
      {"LockRecord", "LockRecord REF", 1, 1, &ScriptRunner::DoLockRecord},
      {"UnlockRecord", "UnlockRecord REF", 1, 1, &ScriptRunner::DoUnlockRecord},
      {"TaskNumber", "TaskNumber", 0, 0, &ScriptRunner::DoTaskNumber},
  });
  return table;
}

bool ScriptRunner::RunLine(std::string_view line) {
  failed_ = false;
  std::vector<std::string_view> words = SplitFields(line);
  if (words.empty()) return true;
  const auto& ops = Operations();
  auto op = std::find_if(ops.begin(), ops.end(), [&](const Operation& o) { return words[0] == o.Name; });
  if (op == ops.end()) {
    SyntaxError("unknown operation \"" + std::string(words[0]) + "\"");
    return false;
  }
  // Field 0 is the first word after the operation's name. The pointer leads into lastAdded_
  // itself, so a handler must read "$" before it stores a new reference there.
  ScriptFields fields(std::vector<std::string_view>(words.begin() + 1, words.end()),
                      lastAdded_ ? &*lastAdded_ : nullptr);
  if (fields.Count() < op->MinFields || fields.Count() > op->MaxFields) {
    SyntaxError("usage: " + std::string(op->Synopsis));
    return false;
  }
  // Handlers should convert all their fields before they call the engine: a throw ends the line
  // but undoes nothing already done.
  try {
    (this->*(op->Run))(fields);
  } catch (const ScriptSyntaxError& e) {
    SyntaxError(e.Text);
  }
  return !failed_;
}

void ScriptRunner::SyntaxError(const std::string& text) {
  PrintLine("error syntax " + text);
}

// A result that is not "ok" ("error ..." from the engine or the syntax, "status S" from the
// browser) makes the line a failed one.
void ScriptRunner::PrintLine(const std::string& line) {
  // rfind with position 0 is a prefix test, so "error " later in a line does not count.
  if (line.rfind("error ", 0) == 0 || line.rfind("status ", 0) == 0) failed_ = true;
  out_ << line << '\n' << std::flush;
}

// Reads the engine's global status, so it must run before another engine call can replace the
// outcome being reported.
void ScriptRunner::Report(const std::string& result) {
  if (EngineOk) {
    PrintLine(result.empty() ? "ok" : "ok " + result);
    return;
  }
  std::string message = ErrorMessage(EngineError);
  // The system's own words for the call that failed: a full disk or another program's lock
  // is not a "file defect".
  if (DosError != 0) message += " (" + platform::SystemErrorText(DosError) + ")";
  PrintLine("error " + std::to_string(EngineError) + (message.empty() ? "" : " " + message));
}

std::string ScriptRunner::Entry(RecordRef ref, const KeyString& key) {
  return std::to_string(ref) + " " + (key.Empty() ? "-" : ToHex(key.View()));
}

ScriptOutcome RunScript(std::istream& in, std::ostream& out, bool strict, bool shared) {
  ScriptRunner runner(out, shared);
  ScriptOutcome outcome;
  std::string line;
  while (std::getline(in, line)) {
    ++outcome.Lines;
    if (runner.RunLine(line)) continue;
    ++outcome.FailedLines;
    if (outcome.FirstFailedLine == 0) outcome.FirstFailedLine = outcome.Lines;
    if (strict) {
      outcome.Stopped = true;
      return outcome;
    }
  }
  // Reaching the end of the input sets eofbit and failbit but not badbit, so bad() singles out a
  // real read error.
  outcome.ReadFailed = in.bad();
  return outcome;
}

}  // namespace tamblin::tool
