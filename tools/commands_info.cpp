// fbtool info: the headers of a Fileblock's files, read directly.
#include <iostream>

#include "tamblin.h"
#include "tools/commands.h"
#include "tools/fileblock_files.h"
#include "tools/fileblock_location.h"
#include "tools/inspection.h"
#include "tools/output.h"
#include "tools/json_writer.h"

namespace tamblin::tool {

namespace {

// Reads a Fileblock's headers into one FileblockFacts, has ReviewHeaders judge them, and prints
// them as text or as JSON. RunInfo drives this: it locates the files, reads the facts, stops if
// they belong to no Fileblock, and then prints through PrintIndex or InfoJson. A negative size
// stands for an absent file in both forms, so -1 gives "absent" here and null in SizeMember, while
// 0 gives "0 bytes" and 1 gives "1 byte". Both forms reach the same exit status, which has to be
// kept so when either is changed.
std::string Size(std::int64_t bytes) {
  return bytes < 0 ? "absent" : std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void PrintIndex(const IndexFacts& ix) {
  Out() << "  index " << ix.Number << ": ";
  // A key length of 0 marks an index with no usable figures, so the problem text takes their
  // place.
  if (ix.KeyLength == 0) {
    Out() << ix.Problem << "\n";
    return;
  }
  Out() << "key length " << ix.KeyLength << ", duplicates " << (ix.AllowDuplicates ? "yes" : "no")
            << ", keys " << ix.KeyCount << ", height ";
  // With a key length known, a problem costs only the height; the other figures are still printed.
  if (ix.Problem.empty()) Out() << ix.Height;
  else Out() << "unknown (" << ix.Problem << ")";
  Out() << ", pages " << ix.Pages << ", free pages " << ix.FreePages << "\n";
}

// Writes the key and exactly one value, so the object stays well formed whether or not the file
// exists. An empty file gives 0, an absent one null.
void SizeMember(JsonWriter& json, const char* key, std::int64_t bytes) {
  json.Key(key);
  if (bytes < 0) json.Null();
  else json.Number(bytes);
}

// The same facts as the text, as one JSON object; a size of an absent file is null.
std::string InfoJson(const FileblockLocation& where, const FileblockFacts& f, const std::vector<std::string>& findings,
                     const std::string& problem) {
  JsonWriter json;
  json.BeginObject().Key("fileblock").String(where.Given);
  json.Key("data_file").BeginObject().Key("name").String(where.Shown(f.Files.Data));
  SizeMember(json, "size", f.DataSize);
  json.Key("record_length").Number(f.RecordLength).Key("slots").Number(f.Slots);
  // Widened to 64 bits before the subtraction, so that extreme numbers in a damaged header do not
  // overflow. Ten slots with three free give 7.
  json.Key("free_slots").Number(f.FreeSlots).Key("records_in_use").Number(std::int64_t{f.Slots} - f.FreeSlots);
  json.Key("modified_mark").Number(f.ModifiedMark).Key("indexes").Number(f.IndexCount).EndObject();
  json.Key("index_file");
  // The header's count decides, not the disk: without indexes the member is null even if an index
  // file lies there.
  if (f.IndexCount == 0) {
    json.Null();
  } else {
    json.BeginObject().Key("name").String(where.Shown(f.Files.Index));
    // The size is replaced by -1 so that SizeMember writes null. The word "missing" is compared
    // literally here and in RunInfo, so its spelling must stay the same wherever it is set.
    SizeMember(json, "size", f.IndexProblem == "missing" ? -1 : f.IndexSize);
    json.Key("problem").String(problem);
    json.Key("indexes").BeginArray();
    for (const IndexFacts& ix : f.Indexes) {
      json.BeginObject().Key("index").Number(ix.Number).Key("key_length").Number(ix.KeyLength);
      json.Key("duplicates").Bool(ix.AllowDuplicates).Key("keys").Number(ix.KeyCount);
      json.Key("height");
      // The same condition under which PrintIndex shows a height. The other figures are written
      // even for a key length of 0, where the text form leaves them out.
      if (ix.KeyLength != 0 && ix.Problem.empty()) json.Number(ix.Height);
      else json.Null();
      json.Key("pages").Number(ix.Pages).Key("free_pages").Number(ix.FreePages);
      json.Key("problem").String(ix.Problem).EndObject();
    }
    json.EndArray().EndObject();
  }
  json.Key("dialog_file").BeginObject().Key("name").String(where.Shown(f.Files.Dialog));
  SizeMember(json, "size", f.Dialog == DialogState::Absent ? -1 : f.DialogSize);
  json.Key("state").String(f.Dialog == DialogState::Absent ? "absent" : DialogStateText(f.Dialog)).EndObject();
  json.Key("findings").BeginArray();
  for (const std::string& line : findings) json.String(line);
  // Closes the findings array and then the outermost object, before the text is taken.
  return json.EndArray().EndObject().Text();
}

int RunInfo(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {}, {"json"}, parsed, error)) return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 1) return UsageError(self, "info takes one Fileblock NAME");
  if (!StartEngine()) return ExitFailure;

  FileblockLocation where;
  if (!LocateFileblock(parsed.Operands[0], where)) return Failure(where.Given, where.Error);
  FileblockFacts f;
  int code = 0;
  // The code is set by the failed read and serves twice: it picks the file to name in the message
  // and supplies the error text.
  if (!ReadFileblockFacts(where.EngineName, f, code)) {
    return Failure(FailureSubject(where, code), ToolError::Of(static_cast<std::int16_t>(code)));
  }
  // A header no Fileblock has is said so, not printed as if its figures meant something.
  HeaderReview review = ReviewHeaders(f, where);
  // front() needs an element, so ReviewHeaders has to add a finding whenever it sets
  // NotAFileblock. The test precedes both output forms, so stdout stays empty in this case.
  if (review.NotAFileblock) return Failure(review.Findings.front());
  if (parsed.Has("json")) {
    std::string problem = f.IndexCount > 0 ? f.IndexProblem : std::string();
    // Written before the index problem is reported, so a caller gets the whole object even when
    // the exit status is 1.
    Out() << InfoJson(where, f, review.Findings, problem);
    if (!problem.empty())
      return Failure(where.Shown(f.Files.Index) + ": " + (problem == "missing" ? "index file missing" : problem) +
                     " (rebuild makes it again from the data file)");
    // Findings alone also give status 1, with no line on stderr; they are in the object already.
    return review.Findings.empty() ? ExitOk : ExitFailure;
  }
  // The modified mark goes through int so that it prints as a number; a stream would write a
  // byte-sized value as a character.
  Out() << "data file " << where.Shown(f.Files.Data) << ": " << Size(f.DataSize) << "\n"
            << "  record length   " << f.RecordLength << "\n"
            << "  slots           " << f.Slots << "\n"
            << "  free slots      " << f.FreeSlots << "\n"
            << "  records in use  " << (std::int64_t{f.Slots} - f.FreeSlots) << "\n"
            << "  modified mark   " << int{f.ModifiedMark}
            << (f.ModifiedMark ? " (not closed cleanly: open reports 10010, rebuild repairs)" : "")
            << "\n"
            << "  indexes         " << f.IndexCount << "\n"
            << "  syncs           "
            << (FileCanSync(f.Files.Data)
                    ? "yes"
                    : "no (the file system refuses to sync: nothing is made durable, and save "
                      "mode cannot protect the files against a power cut)")
            << "\n";
  // Stays empty when the header counts no indexes, and then the findings alone decide the exit
  // status.
  std::string problem;
  if (f.IndexCount > 0) {
    Out() << "index file " << where.Shown(f.Files.Index) << ": "
              << (f.IndexProblem == "missing" ? "missing" : Size(f.IndexSize)) << "\n";
    for (const IndexFacts& ix : f.Indexes) PrintIndex(ix);
    // "missing" already stands in the index file's heading, so only other problems get a line of
    // their own.
    if (!f.IndexProblem.empty() && f.IndexProblem != "missing")
      Out() << "  " << f.IndexProblem << "\n";
    problem = f.IndexProblem;
  }
  Out() << "dialog file " << where.Shown(f.Files.Dialog) << ": ";
  if (f.Dialog == DialogState::Absent) Out() << "absent\n";
  else Out() << Size(f.DialogSize) << ", " << DialogStateText(f.Dialog) << "\n";
  for (const std::string& line : review.Findings) Out() << line << "\n";
  if (problem.empty()) return review.Findings.empty() ? ExitOk : ExitFailure;
  // Flushed before the message goes to stderr, so that the error follows the report when both
  // streams end up in one place.
  Out() << std::flush;
  return Failure(where.Shown(f.Files.Index) + ": " + (problem == "missing" ? "index file missing" : problem) +
                 " (rebuild makes it again from the data file)");
}

}  // namespace

const Command InfoCommand = {
    "info", "info NAME [--json]", "show the headers of the data, index and dialog files",
    "Shows the data header (record length, slots, free slots, records in use, the\n"
    "modified mark), each index (key length, duplicates, keys, height, pages, free\n"
    "pages), the file sizes and the state of the dialog file.\n"
    "\n"
    "  --json    the same as one JSON object on stdout, with the members \"fileblock\",\n"
    "            \"data_file\", \"index_file\" (null without indexes), \"dialog_file\"\n"
    "            and \"findings\"; the size of an absent file is null. The exit\n"
    "            status and the lines on stderr are as without it\n"
    "\n"
    "The files are read directly and never written, so a Fileblock that the engine\n"
    "refuses to open (modified mark set, index file missing) can still be inspected.\n"
    "Exits 1, with a line on stderr naming the file, when the data file cannot be\n"
    "read, is no Fileblock data file, or the index file is missing or unusable;\n"
    "exits 1 too after a line on what else is wrong: a data file that does not\n"
    "hold the header's slots, an index file the header ignores, or a save file an\n"
    "interrupted rebuild left.\n",
    RunInfo};

}  // namespace tamblin::tool
