// fbtool exec: runs a script of engine operations.
#include <iostream>
#include <optional>

#include "platform/file_input.h"
#include "platform/file_services.h"
#include "platform/heap.h"
#include "tools/commands.h"
#include "tools/numbers.h"
#include "tools/output.h"
#include "tools/script.h"

namespace tamblin::tool {

namespace {

// Checks the command line, opens the script, starts the engine and hands the stream to RunScript,
// whose outcome it turns into an exit status. Bad usage and a script that cannot be opened are
// reported before StartEngine, so the engine starts only when there is something to run. The
// result lines reach stdout through the stream passed to RunScript; what is added here is one
// closing failure message at most. ExecCommand binds the command's name and help text to RunExec.
int RunExec(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {"page-buffer"}, {"strict", "shared"}, parsed, error)) return UsageError(self, error);
  // The comma operator prints the help and then yields ExitOk. This comes before the operand
  // count, so asking for help without a SCRIPT is no usage error.
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 1) return UsageError(self, "exec takes one SCRIPT (or - for stdin)");
  // Stays in force when the option is absent. It is 64 bits wide so that a number larger than the
  // heap can still be held and compared below.
  std::int64_t pageBuffer = DefaultPageBufferBytes;
  if (auto text = parsed.Last("page-buffer")) {
    auto bytes = ParseDecimal(*text);
    // Text that is no number and negative numbers are refused here; 0 passes and goes on to
    // StartEngine.
    if (!bytes || *bytes < 0)
      return UsageError(self, "--page-buffer takes a number of bytes, not \"" + *text + "\"");
    pageBuffer = *bytes;
    // The cast makes both sides of the comparison signed 64-bit values. The heap is asked before
    // StartEngine is given the page buffer, so the figure does not yet reflect this run's buffer.
    auto heap = static_cast<std::int64_t>(platform::HeapFree());
    // Only a larger request is refused: with 1000000 bytes free, 1000000 passes and 1000001 does
    // not.
    if (pageBuffer > heap)
      return UsageError(self, "--page-buffer " + *text + " exceeds the engine's heap of " +
                                  std::to_string(heap) + " bytes");
  }

  // A view, not a copy: it is read again for the messages after the run, so the operand it refers
  // to has to live until the function returns.
  std::string_view script = parsed.Operands[0];
  // Declared at function level because the stream pointer below may point into it. Inside the if
  // block the file would be destroyed before RunScript reads from it.
  std::optional<platform::FileInput> file;
  std::istream* in = &std::cin;
  // Just the single character "-" selects stdin; a file of that name can still be given as "./-".
  if (script != "-") {
    file.emplace(std::string(script));
    // The system's error text is taken from the file object itself, straight after the attempt to
    // open it.
    if (!*file) return Failure("cannot read " + std::string(script) + ": " + platform::SystemErrorText(file->Error()));
    in = &*file;
  }
  // Used twice, for the engine's mode and for RunScript. The two must agree, since the script's
  // Fileblocks are to be opened in the way the engine was started for.
  const bool shared = parsed.Has("shared");
  if (!StartEngine(pageBuffer, shared ? MsNetShare : SingleUser)) return ExitFailure;
  // A Fileblock the script leaves open is closed by the engine's exit hook.
  ScriptOutcome outcome = RunScript(*in, Out(), parsed.Has("strict"), shared);
  // The name used in the messages below: "-" would tell the user little, so it becomes "stdin".
  std::string source = script == "-" ? "stdin" : std::string(script);
  // A read failure outranks failed lines. The script was not read to its end, so a count of
  // failures would cover only part of it.
  if (outcome.ReadFailed) return Failure("reading " + source + " failed");
  if (outcome.Stopped)
    return Failure(source + ": line " + std::to_string(outcome.FirstFailedLine) + " failed; stopped there");
  if (outcome.FailedLines > 0)
    return Failure(source + ": " + std::to_string(outcome.FailedLines) +
                   (outcome.FailedLines == 1 ? " line" : " lines") + " failed, the first at line " +
                   std::to_string(outcome.FirstFailedLine));
  return ExitOk;
}

}  // namespace

// The members are initialised by position: name, usage line, summary, help text, function. The
// help repeats facts the code holds elsewhere, such as the default of 500000 bytes for
// DefaultPageBufferBytes and the exit statuses, so a change to one of them has to be made here by
// hand as well.
const Command ExecCommand = {
    "exec", "exec [--strict] [--shared] [--page-buffer BYTES] SCRIPT|-",
    "run a script of engine operations, one per line",
    "Runs the engine operations of SCRIPT (\"-\" reads stdin), one per line, and\n"
    "prints one result line for each, as soon as it has run:\n"
    "  ok [RESULT]            the operation succeeded\n"
    "  error CODE MESSAGE     the engine reported a failure; when a system call\n"
    "                         failed, the system's own words follow in brackets\n"
    "  error syntax TEXT      the line is not a valid operation\n"
    "The script goes on after a failure, unless --strict. Exits 0 when every line\n"
    "succeeded; 1 when a line failed, its result an error or a browser status (a\n"
    "line on stderr gives the count and the first failing line), or the script\n"
    "cannot be read; 2 for bad usage. Reaching the end of an index is the normal\n"
    "end of a walk, not a failure: NextKey's 10250 and PrevKey's 10260 are printed\n"
    "as errors but do not count as failed lines (nor stop --strict).\n"
    "\n"
    "  --strict               stop at the first failing line\n"
    "  --shared               open every Fileblock shared with other programs (the\n"
    "                         engine runs in a network mode): several scripts, or a\n"
    "                         script and the demo, may work on one Fileblock at once;\n"
    "                         each call locks it for its duration, and LockFileblock\n"
    "                         or ReadLockFileblock hold it across several lines.\n"
    "                         A program that opens it without --shared is refused\n"
    "                         (In use by another program) while any script has it\n"
    "                         open, and the reverse\n"
    "  --page-buffer BYTES    memory for the engine's page buffer (default 500000)\n"
    "\n"
    "Fields are separated by blanks; \"#\" starts a comment. Keys and record bytes\n"
    "are hexadecimal (either case; lower case on output), \"-\" for the empty\n"
    "field, or text in double quotes (\"Smith\", with \\\" \\\\ and \\xHH escapes, as\n"
    "dump prints them). Numbers are decimal and may be negative; each reaches the\n"
    "engine in the width its operation takes (K, SCALE, RELPOS 16 bits, DIR 16 bits\n"
    "signed, REF 32 bits signed), so out-of-range values meet the engine's own\n"
    "checks. In place of a REF, \"$\" stands for the reference the script's last\n"
    "AddRecord returned (AddKey 1 $ \"Smith\"); after a failed AddRecord, or\n"
    "before any, it is a syntax error.\n"
    "\n"
    "Operations (the ones without NAME act on the script's one open Fileblock):\n"
    "  MakeFileblock NAME RECLEN KEYLEN[d] ...    one KEYLEN per index, d = duplicates;\n"
    "                                  REPLACES the files of an existing Fileblock\n"
    "                                  of that name, emptying it (fbtool create\n"
    "                                  refuses unless --force); refused while\n"
    "                                  another program has it open\n"
    "  OpenFileblock NAME [readonly] [save]\n"
    "  FlushFileblock\n"
    "  CloseFileblock\n"
    "  BeginBatch, CommitBatch, AbortBatch   save mode: the record and key operations\n"
    "                                  between them are one atomic change\n"
    "  AddRecord HEX                   -> ok REF\n"
    "  GetRecord REF                   -> ok HEX (the whole slot)\n"
    "  PutRecord REF HEX\n"
    "  DeleteRecord REF\n"
    "  UsedRecords                     -> ok N\n"
    "  AddKey K REF HEXKEY             REF names a record (0..the slots), HEXKEY\n"
    "  DeleteKey K REF HEXKEY          at most 30 bytes (a longer key is refused,\n"
    "                                  not cut)\n"
    "  NextKey K [REF HEXKEY]          -> ok REF HEXKEY\n"
    "  PrevKey K [REF HEXKEY]          -> ok REF HEXKEY\n"
    "  SearchKey K HEXKEY              -> ok REF HEXKEY\n"
    "  FindKeyAndRef K REF HEXKEY DIR  -> ok REF HEXKEY\n"
    "  UsedKeys K                      -> ok N\n"
    "  ApproxRelativePosition K SCALE REF HEXKEY  -> ok RELPOS\n"
    "  ApproxKeyAndRef K RELPOS SCALE  -> ok REF HEXKEY\n"
    "  LockFileblock, ReadLockFileblock, UnlockFileblock   a shared Fileblock's lock\n"
    "                                  (exclusive) and read lock; they nest\n"
    "  LockRecord REF, UnlockRecord REF  a record held against the other programs:\n"
    "                                  their GetRecord reports 10205, their\n"
    "                                  PutRecord and DeleteRecord 10355\n"
    "  TaskNumber                      -> ok N, this program's task (0 unshared)\n"
    "  RebuildFileblock NAME RECLEN KEYLEN[d]=OFFSET:LENGTH[:z] ...  (NAME not open)\n"
    "  VerifyFileblock                 -> ok, or error 10170 N violations and the\n"
    "                                     violations on the next lines, indented\n"
    "  ThumbPosition K RANGE REF HEXKEY  -> ok POS, or status S\n"
    "  KeyForThumb K POS RANGE         -> ok REF HEXKEY, or status S\n"
    "  BrowseOpen K ROWS [LOW HIGH [REJECT]]\n"
    "  BrowseClose\n"
    "  BrowseFirst | BrowseLast | BrowseResync         -> PAGE\n"
    "  BrowseForward COUNT MODE | BrowseBackward COUNT MODE  -> PAGE\n"
    "  BrowseRefresh FROM TO | BrowseGrow N | BrowseShrink N -> PAGE\n"
    "  BrowseGoTo K HEXKEY REF ROW PAGEROWS             -> PAGE\n"
    "\n"
    "HEX in AddRecord and PutRecord is the record after its 4-byte FreeLink, which\n"
    "is written as 0; the record is zero-padded to the record length.\n"
    "\n"
    "The script keeps one Key and one Ref variable per index, starting as the empty\n"
    "key and 0: SearchKey and FindKeyAndRef set them from their arguments, NextKey\n"
    "and PrevKey pass them as they are (with REF HEXKEY given, set them first), and\n"
    "these four leave in them what the engine left. One Fileblock is open at a\n"
    "time; one still open at the end is closed by the engine when the program ends.\n"
    "NAME goes to the engine as written: each of its file names (with extension)\n"
    "must fit in 64 characters, else 9900 Invalid path name.\n"
    "\n"
    "ThumbPosition and KeyForThumb ask a browser over index K (no key range, every\n"
    "entry shown) for the thumb position of an entry on a scroll bar of RANGE\n"
    "steps, and for the entry of a thumb position; S is the browser's status (1\n"
    "nothing there, 2 locked, 3 and 4 the engine's error class). KeyForThumb leaves\n"
    "the index where its search left it, so NextKey and PrevKey go on from there.\n"
    "\n"
    "BrowseOpen makes the script's one browser: index K, a page of ROWS rows, the\n"
    "key range LOW..HIGH (hexadecimal, \"-\" for no limit), and, with REJECT > 0,\n"
    "a filter that hides every entry whose REF is a multiple of REJECT; row texts\n"
    "are built from the keys. It answers the engine's error for a bad Fileblock or\n"
    "K, and error 10030 when the rows do not fit. BrowseClose and CloseFileblock\n"
    "dispose of it. The other Browse operations are its page operations (scrolls\n"
    "refresh the rows they add) and answer PAGE: \"ok\" or \"status S\", then\n"
    "CurrentRow, PageRows, the rows the scroll added, and rows 1..PageRows as\n"
    "REF:HEXKEY:READSTATUS (READSTATUS -1: the record could not be read).\n"
    "Engine operations between them change the index behind the browser's back.\n"
    "\n"
    "Example:\n"
    "  MakeFileblock PEOPLE 40 10 5d\n"
    "  OpenFileblock PEOPLE\n"
    "  AddRecord \"Smith\"          # ok 1\n"
    "  AddKey 1 $ 536d697468      # ok (the same key in hexadecimal, for record 1)\n"
    "  SearchKey 1 53             # ok 1 536d697468\n"
    "  CloseFileblock\n",
    RunExec};

}  // namespace tamblin::tool
