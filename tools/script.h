// The script language of "fbtool exec": one engine operation a line, one result line an
// operation ("ok ..." or "error CODE MESSAGE", or "error syntax TEXT" for a line that is
// not a valid operation). Blanks separate fields, "#" starts a comment, keys and record
// bytes are hexadecimal with "-" for the empty field, or text in double quotes with \"
// \\ and \xHH escapes; numbers are decimal.
//
// The script keeps one open Fileblock, and per index one Key and one Ref variable: SearchKey
// and FindKeyAndRef set them from their arguments, NextKey and PrevKey pass them as they
// are (or set them first when given REF HEXKEY), and these four leave in them what the
// engine left.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tamblin.h"

namespace tamblin::tool {

class ScriptFields;
class ScriptBrowser;

class ScriptRunner {
 public:
  explicit ScriptRunner(std::ostream& out, bool shared = false);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs one line; prints its result line(s) unless the line is blank or a comment. False
  // when the line printed an error.
  bool RunLine(std::string_view line);

  struct Operation {
    const char* Name;
    const char* Synopsis;
    std::size_t MinFields, MaxFields;  // after the operation's name
    void (ScriptRunner::*Run)(const ScriptFields& f);
  };
  static const std::vector<Operation>& Operations();
  // The table with the browse and thumb operations appended (script_browse.cpp).
  static std::vector<Operation> WithBrowseOperations(std::vector<Operation> table);

 private:
  struct Position {
    KeyString Key;
    RecordRef Ref = 0;
  };

  // Result lines, each flushed at once.
  void Report(const std::string& result = "");
  void SyntaxError(const std::string& text);
  void PrintLine(const std::string& line);
  static std::string Entry(RecordRef ref, const KeyString& key);

  std::int32_t RecordLength() const;
  std::vector<std::uint8_t> RecordBuffer(const std::string& bytes) const;

  void DoMakeFileblock(const ScriptFields& f);
  void DoOpenFileblock(const ScriptFields& f);
  void DoFlushFileblock(const ScriptFields& f);
  void DoBeginBatch(const ScriptFields& f);
  void DoCommitBatch(const ScriptFields& f);
  void DoAbortBatch(const ScriptFields& f);
  void DoCloseFileblock(const ScriptFields& f);
  void DoAddRecord(const ScriptFields& f);
  void DoGetRecord(const ScriptFields& f);
  void DoPutRecord(const ScriptFields& f);
  void DoDeleteRecord(const ScriptFields& f);
  void DoUsedRecords(const ScriptFields& f);
  void DoAddKey(const ScriptFields& f);
  void DoDeleteKey(const ScriptFields& f);
  void Step(const ScriptFields& f, const char* usage,
            void (*step)(Fileblock, KeyNumber, RecordRef&, KeyString&), std::int16_t walkEnd);
  void DoNextKey(const ScriptFields& f);
  void DoPrevKey(const ScriptFields& f);
  void DoSearchKey(const ScriptFields& f);
  void DoFindKeyAndRef(const ScriptFields& f);
  void DoUsedKeys(const ScriptFields& f);
  void DoApproxRelativePosition(const ScriptFields& f);
  void DoApproxKeyAndRef(const ScriptFields& f);
  void DoRebuildFileblock(const ScriptFields& f);
  void DoVerifyFileblock(const ScriptFields& f);
  void DoLockFileblock(const ScriptFields& f);
  void DoReadLockFileblock(const ScriptFields& f);
  void DoUnlockFileblock(const ScriptFields& f);
  void DoLockRecord(const ScriptFields& f);
  void DoUnlockRecord(const ScriptFields& f);
  void DoTaskNumber(const ScriptFields& f);

  // Browse and thumb operations (script_browse.cpp).
  void DoThumbPosition(const ScriptFields& f);
  void DoKeyForThumb(const ScriptFields& f);
  void DoBrowseOpen(const ScriptFields& f);
  void DoBrowseClose(const ScriptFields& f);
  void DoBrowseFirst(const ScriptFields& f);
  void DoBrowseLast(const ScriptFields& f);
  void DoBrowseResync(const ScriptFields& f);
  void DoBrowseForward(const ScriptFields& f);
  void DoBrowseBackward(const ScriptFields& f);
  void DoBrowseScroll(const ScriptFields& f, bool forward);
  void DoBrowseRefresh(const ScriptFields& f);
  void DoBrowseGrow(const ScriptFields& f);
  void DoBrowseShrink(const ScriptFields& f);
  void DoBrowseGoTo(const ScriptFields& f);
  ScriptBrowser& OpenBrowser();
  void CloseBrowser();

  std::ostream& out_;
  bool shared_ = false;     // OpenFileblock opens with NetUsed
  Fileblock fb_ = nullptr;  // the script's one open Fileblock
  std::string openName_;
  std::optional<RecordRef> lastAdded_;  // what "$" stands for
  std::map<KeyNumber, Position> positions_;
  std::unique_ptr<ScriptBrowser> browser_;  // the Browse* operations' one browser
  bool failed_ = false;  // the current line printed an error or a browser status
};

struct ScriptOutcome {
  std::size_t Lines = 0;            // lines read
  std::size_t FailedLines = 0;      // lines that printed an error
  std::size_t FirstFailedLine = 0;  // its line number, 0 when none failed
  bool Stopped = false;             // strict: stopped at the first failing line
  bool ReadFailed = false;          // reading failed before the end
};

// Runs the lines of `in`: every line, or with `strict` up to the first that fails.
// shared: every OpenFileblock of the script opens its Fileblock shared with other programs
// (the engine must run in a network mode).
ScriptOutcome RunScript(std::istream& in, std::ostream& out, bool strict, bool shared = false);

}  // namespace tamblin::tool
