// fbtool check: the structural verifier over a Fileblock opened read-only.
#include <iostream>

#include "tamblin.h"
#include "tools/commands.h"
#include "tools/fileblock_location.h"
#include "tools/inspection.h"
#include "tools/output.h"

namespace tamblin::tool {

namespace {

// Bytes past the slots the data header counts hold no record of the Fileblock: a batch rolled
// back or a save-mode append undone leaves its record there, and the next append writes over
// it. Worth a note (a rebuild leaves them out), not a violation.
std::vector<std::string> BeyondTheSlots(const FileblockFacts& facts) {
  if (facts.RecordLength <= 0 || facts.Slots < 0 || facts.DataSize < 0) return {};
  const std::int64_t counted = (std::int64_t{facts.Slots} + 1) * facts.RecordLength;
  if (facts.DataSize <= counted) return {};
  std::int64_t beyond = facts.DataSize - counted, whole = beyond / facts.RecordLength;
  return {"note: data file: " + std::to_string(beyond) + " bytes beyond the " + std::to_string(facts.Slots) +
          " slots the header counts (" + std::to_string(whole) + (whole == 1 ? " slot" : " slots") +
          (beyond % facts.RecordLength ? " and a part of one" : "") + " from slot " +
          std::to_string(facts.Slots + 1) + "): no records of the Fileblock; a rebuild leaves them out"};
}

int RunCheck(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {}, {}, parsed, error)) return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 1) return UsageError(self, "check takes one Fileblock NAME");
  if (!StartEngine()) return ExitFailure;

  FileblockLocation where;
  if (!LocateFileblock(parsed.Operands[0], where)) return Failure(where.Given, where.Error);
  Inspection inspection;
  bool opened = inspection.Open(where.EngineName);
  const FileblockFacts& facts = inspection.Facts();
  // The headers against the files' sizes first: a header that makes no sense is said so
  // plainly, and what keeps the engine from opening the Fileblock counts as a finding too.
  HeaderReview review;
  if (!facts.Files.Data.empty() && facts.DataSize >= 0) review = ReviewHeaders(facts);
  std::vector<std::string> findings = review.Findings;
  if (!opened || review.NotAFileblock) {
    if (findings.empty()) return Failure(FailureSubject(where, inspection.Error().Code), inspection.Error());
    for (const std::string& line : findings) Out() << line << "\n";
    return ExitFailure;
  }
  if (facts.ModifiedMark != 0)
    findings.push_back("data header: modified mark set (not closed cleanly; open reports 10010)");
  if (facts.Dialog == DialogState::JournalPending)
    findings.push_back("dialog file: unfinished journal of " + std::to_string(facts.DialogSize) +
                       " bytes (checked as it stands, before the repair)");
  std::vector<std::string> violations = VerifyFileblock(inspection.Handle(), VerifyScope::Records);
  findings.insert(findings.end(), violations.begin(), violations.end());
  if (findings.empty() && !EngineOk) return EngineFailure(where.Given);
  inspection.Close();

  for (const std::string& line : BeyondTheSlots(facts)) Out() << line << "\n";
  for (const std::string& line : findings) {
    if (OutputFailed()) break;  // the exit says so
    Out() << line << "\n";
  }
  if (findings.empty()) Out() << "ok\n";
  return findings.empty() ? ExitOk : ExitFailure;
}

}  // namespace

const Command CheckCommand = {
    "check", "check NAME", "verify the structure; prints every violation, or \"ok\"",
    "Opens the Fileblock read-only and checks every index's tree (key order, item\n"
    "counts, page numbers, leaves all at one depth, the key count), that every page\n"
    "is either in the tree or on the free chain, and the free chains of the indexes\n"
    "and of the data file; that every index entry names a record in use (and, in\n"
    "an index without duplicates, no record twice) and every slot off the free\n"
    "chain has FreeLink 0; and the headers against the files' sizes. Notes what\n"
    "lies beyond the slots the data header counts (a batch rolled back leaves its\n"
    "record there; a rebuild leaves it out), which is no violation. Reports a save file left by an\n"
    "interrupted rebuild. Prints each violation on a line of its own, or \"ok\"\n"
    "when there is none.\n"
    "\n"
    "No file is ever written. A Fileblock with the modified mark set, or with an\n"
    "unfinished journal in its dialog file, is checked on a temporary copy, and\n"
    "the mark or the journal is reported as a finding.\n"
    "\n"
    "Exits 0 when the Fileblock is sound, 1 when something was found or the\n"
    "Fileblock cannot be opened.\n",
    RunCheck};

}  // namespace tamblin::tool
