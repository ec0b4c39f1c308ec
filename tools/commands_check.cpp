// fbtool check: the structural verifier over a Fileblock opened read-only.
#include <iostream>

#include "platform/file_services.h"
#include "tamblin.h"
#include "tools/check_report.h"
#include "tools/commands.h"
#include "tools/fileblock_location.h"
#include "tools/inspection.h"
#include "tools/key_comparison.h"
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

// Checks the Fileblock and says what was found; the exit status is in the report.
CheckReport CheckFileblock(std::string_view name, const std::vector<IndexRule>& rules) {
  CheckReport report;
  report.Fileblock = std::string(name);
  auto cannot = [&](const std::string& subject, const ToolError& error, int status) {
    report.ErrorSubject = subject;
    report.Error = error;
    report.Status = status;
    return report;
  };
  // Damage exits 1; a Fileblock that cannot be looked at at all exits 2, so that a script
  // tells a missing or unreadable file from a broken one.
  if (!StartEngine()) return cannot("", ToolError::FromEngine(), ExitCannotCheck);
  FileblockLocation where;
  if (!LocateFileblock(name, where)) return cannot(where.Given, where.Error, ExitCannotCheck);
  Inspection inspection;
  bool opened = inspection.Open(where.EngineName);
  const FileblockFacts& facts = inspection.Facts();
  // The headers against the files' sizes first: a header that makes no sense is said so
  // plainly, and what keeps the engine from opening the Fileblock counts as a finding too.
  HeaderReview review;
  if (!facts.Files.Data.empty() && facts.DataSize >= 0) review = ReviewHeaders(facts, where);
  report.Findings = review.Findings;
  if (!opened || review.NotAFileblock) {
    if (report.Findings.empty()) {
      // 10010 is the engine's verdict on the files (an index file missing or not matching
      // the data): damage. The system refusing a file it can see is no such verdict.
      const ToolError& e = inspection.Error();
      bool damage = e.Code == NeedsRebuild && (e.SystemCode == 0 || e.SystemCode == platform::FileNotFound);
      return cannot(FailureSubject(where, e.Code), e, damage ? ExitFailure : ExitCannotCheck);
    }
    report.Status = ExitFailure;
    return report;
  }
  if (facts.ModifiedMark != 0)
    report.Findings.push_back("data header: modified mark set (not closed cleanly; open reports 10010)");
  if (facts.Dialog == DialogState::JournalPending)
    report.Findings.push_back("dialog file: unfinished journal of " + std::to_string(facts.DialogSize) +
                              " bytes (checked as it stands, before the repair)");
  report.Notes = BeyondTheSlots(facts);
  std::vector<std::string> violations = VerifyFileblock(inspection.Handle(), VerifyScope::Records);
  report.Findings.insert(report.Findings.end(), violations.begin(), violations.end());
  if (report.Findings.empty() && !EngineOk) return cannot(where.Given, ToolError::FromEngine(), ExitCannotCheck);
  for (const IndexRule& rule : rules) {
    ToolError error;
    if (!CompareIndexWithRecords(inspection.Handle(), facts, rule, report.Findings, error, report.Mismatch)) {
      if (!report.Mismatch.empty()) return report.Status = ExitUsage, report;
      return cannot(where.Shown(facts.Files.Data), error, ExitCannotCheck);
    }
  }
  report.Status = report.Findings.empty() ? ExitOk : ExitFailure;
  return report;
}

int RunCheck(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {"index"}, {"json"}, parsed, error)) return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 1) return UsageError(self, "check takes one Fileblock NAME");
  std::vector<IndexRule> rules;
  for (const auto& [name, value] : parsed.Options) {
    if (name != "index") continue;
    IndexRule rule;
    if (!ParseIndexRule(value, rule, error)) return UsageError(self, error);
    rules.push_back(rule);
  }
  CheckReport report = CheckFileblock(parsed.Operands[0], rules);
  if (!report.Mismatch.empty()) return UsageError(self, report.Fileblock + ": " + report.Mismatch);
  // The reason a Fileblock could not be checked goes to stderr in either form.
  // (StartEngine has said why it failed: that error has no subject.)
  if (report.Error && !report.ErrorSubject.empty()) Failure(report.ErrorSubject, *report.Error);
  if (parsed.Has("json")) {
    Out() << CheckReportJson(report);
    return report.Status;
  }
  for (const std::string& line : report.Notes) Out() << line << "\n";
  for (const std::string& line : report.Findings) {
    if (OutputFailed()) break;  // the exit says so
    Out() << line << "\n";
  }
  if (report.Status == ExitOk) Out() << "ok\n";
  return report.Status;
}

}  // namespace

const Command CheckCommand = {
    "check", "check NAME [--index K=KEYLEN[d]=OFFSET:LENGTH[:z] ...] [--json]", "verify the structure; prints every violation, or \"ok\"",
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
    "  --index K=KEY  compare index K with the records: KEY describes its keys as\n"
    "            rebuild's --index does (KEYLEN[d]=OFFSET:LENGTH[:z]); every entry\n"
    "            whose key is not the one its record gives, and every record in\n"
    "            use without an entry, is a finding. Repeat it for more indexes.\n"
    "            A KEY whose key length or duplicates differ from index K's is\n"
    "            refused as bad usage\n"
    "  --json    the report as one JSON object on stdout: {\"fileblock\", \"status\"\n"
    "            (\"ok\", \"damaged\", \"not checked\"), \"exit\", \"findings\": [{\"kind\",\n"
    "            \"index\", \"page\", \"reference\", \"text\"}], \"error\": {\"file\",\n"
    "            \"code\", \"message\", \"system\"} or null}; kind is \"index\", \"data\",\n"
    "            \"header\", \"journal\", \"index_file\", \"save_file\" or \"other\"; a\n"
    "            number not named in the finding is null\n"
    "\n"
    "No file is ever written. A Fileblock with the modified mark set, or with an\n"
    "unfinished journal in its dialog file, is checked on a temporary copy, and\n"
    "the mark or the journal is reported as a finding.\n"
    "\n"
    "Exits 0 when the Fileblock is sound, 1 when something was found (damage),\n"
    "2 when the Fileblock cannot be opened or read through for a cause no finding\n"
    "names (the data file missing, a file the system refuses, a name the engine\n"
    "refuses), or for bad usage; the reason is then a line on stderr. A missing\n"
    "or unusable index file (10010) is damage: 1.\n",
    RunCheck};

}  // namespace tamblin::tool
