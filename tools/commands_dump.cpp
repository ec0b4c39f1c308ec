// fbtool dump: the entries of the indexes in key order, optionally with their records.
#include <iostream>
#include <set>

#include "index/index_page.h"
#include "tamblin.h"
#include "tools/commands.h"
#include "tools/csv.h"
#include "tools/dump_format.h"
#include "tools/json_writer.h"
#include "tools/record_fields.h"
#include "tools/fileblock_location.h"
#include "tools/hex.h"
#include "tools/inspection.h"
#include "tools/numbers.h"
#include "tools/output.h"

namespace tamblin::tool {

namespace {

// Walks index k from its first entry; false with `error` set on a failure.
bool DumpIndex(Fileblock fb, const IndexFacts& ix, bool records, std::int32_t recordLength,
               ToolError& error) {
  // The key count here comes from the facts gathered at opening, not from the walk, so in a
  // damaged index it can differ from the number of lines that follow.
  Out() << IndexSectionLine(ix.Number, ix.KeyLength, ix.AllowDuplicates, ix.KeyCount) << "\n";
  // A damaged tree may lead the walk round in circles; no sound index holds more entries
  // than its pages can.
  std::int64_t limit = std::int64_t{ix.Pages} * PageSize + 1;
  // A negative length cast to size_t would ask for an enormous buffer, so it becomes an empty one.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordLength > 0 ? recordLength : 0));
  // Reference 0 and an empty key stand before the first entry. NextKey then moves both on, and
  // each call continues from where the last one left them, so the loop must not change them.
  RecordRef ref = 0;
  KeyString key;
  for (std::int64_t n = 0; !OutputFailed(); ++n) {
    NextKey(fb, static_cast<KeyNumber>(ix.Number), ref, key);
    if (!EngineOk) {
      // Running out of larger keys is the normal end, and an empty index ends here on the first
      // pass. Any other error is a failure of the walk.
      if (EngineError == NoLargerKey) break;
      error = ToolError::FromEngine();
      return false;
    }
    // Tested after NextKey, so a walk that ends exactly at the limit still ends normally. With 3
    // pages, 3 * PageSize + 1 entries are listed and the next one stops the walk.
    if (n == limit) {
      Out() << "  (stopped: more entries than " << ix.Pages << " pages can hold)\n";
      error = ToolError::Of(ConsistencyEndangered);
      return false;
    }
    Out() << EntryLine(ref, key.View());
    if (records) {
      GetRecord(fb, ref, record.data());
      // The entry's line is already half written, so it is ended before the failure is reported.
      // The error is taken first, while the engine's status is still that of GetRecord.
      if (!EngineOk) return error = ToolError::FromEngine(), Out() << "\n", false;
      Out() << "  "
                << Quoted(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
    }
    Out() << "\n";
  }
  // Output that failed also ends up here: the walk stops early, but the index itself gave no
  // error.
  return true;
}

// Every slot off the free chain, whole, in slot order.
bool DumpRecords(Fileblock fb, const FileblockFacts& facts, ToolError& error) {
  std::vector<std::int32_t> chain;
  if (!ReadFreeChain(fb, facts, chain, error)) return false;
  // The set answers whether a slot is free; the vector is kept beside it because the last line
  // needs the chain in its own order, from the head.
  std::set<std::int32_t> free(chain.begin(), chain.end());
  // Records in use are the slots less the length of the chain: 3 slots with 1 on the chain give "2
  // in use, 1 free".
  Out() << RecordsSectionLine(std::int64_t{facts.Slots} - static_cast<std::int64_t>(chain.size()),
                                  static_cast<std::int64_t>(chain.size()))
            << "\n";
  std::vector<std::uint8_t> record(static_cast<std::size_t>(facts.RecordLength));
  // References start at 1 and the last slot is included, so a Fileblock without slots lists
  // nothing.
  for (std::int32_t ref = 1; ref <= facts.Slots; ++ref) {
    if (free.count(ref)) continue;
    GetRecord(fb, ref, record.data());
    if (!EngineOk) return error = ToolError::FromEngine(), false;
    // The view is given its length, so zero bytes inside a record do not cut it short.
    Out() << EntryLine(ref, std::string_view(reinterpret_cast<const char*>(record.data()), record.size())) << "\n";
  }
  Out() << FreeChainLine(chain) << "\n";
  return true;
}

// Every record in use as CSV (a header row "ref,NAME,...", then a row a record) or as a JSON
// array of objects {"ref": REF, NAME: VALUE, ...}, one a line.
bool DumpFields(Fileblock fb, const FileblockFacts& facts, const std::vector<RecordField>& fields, bool json,
                ToolError& error) {
  // Read before anything is written, so a chain that cannot be read leaves no header row or open
  // bracket behind.
  std::vector<std::int32_t> chain;
  if (!ReadFreeChain(fb, facts, chain, error)) return false;
  std::set<std::int32_t> free(chain.begin(), chain.end());
  // The reference is the first column, and the fields follow in the order of the layout, as they
  // do in each row below.
  std::vector<std::string> row{"ref"};
  for (const RecordField& f : fields) row.push_back(f.Name);
  if (json) Out() << "[";
  else Out() << CsvLine(row);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(facts.RecordLength));
  bool first = true;
  for (std::int32_t ref = 1; ref <= facts.Slots; ++ref) {
    if (free.count(ref)) continue;
    GetRecord(fb, ref, record.data());
    if (!EngineOk) return error = ToolError::FromEngine(), false;
    if (!json) {
      row = {std::to_string(ref)};
      for (const RecordField& f : fields) row.push_back(FieldValue(f, record.data()));
      Out() << CsvLine(row);
      continue;
    }
    // A new writer for each record keeps only one object in memory, however many records there
    // are.
    JsonWriter object;
    object.BeginObject().Key("ref").Number(ref);
    for (const RecordField& f : fields) {
      std::string value = FieldValue(f, record.data());
      // The order of the tests that follow matters: an empty value has to be caught before the
      // number tests. Raw writes a decimal as it stands in the record, so one that ParseDecimal
      // does not take keeps all its digits.
      object.Key(f.Name);
      // An empty decimal field is null; any other value that is no number stays a string.
      if (IsJsonNumber(f.Type) && value.empty()) object.Null();
      else if (IsJsonNumber(f.Type) && ParseDecimal(value)) object.Number(*ParseDecimal(value));
      else if (f.Type == FieldType::Decimal && IsDecimalNumber(value)) object.Raw(value);
      else object.String(value);
    }
    std::string text = object.EndObject().Text();
    // The separator goes in front of each object, a line break for the first and a comma with a
    // line break for later ones, so no comma trails the last. The final character of Text() is
    // dropped because the next separator or the closing bracket brings the line break.
    Out() << (first ? "\n" : ",\n") << text.substr(0, text.size() - 1);
    first = false;
  }
  // With no record written the result is "[]" on one line; otherwise the bracket gets a line of
  // its own.
  if (json) Out() << (first ? "]\n" : "\n]\n");
  return true;
}

// There are three ways through after the open: fields as CSV or JSON, one index, or the full
// listing. The first two return on their own, so the code at the end serves only the full listing.
// Options that do not go together are refused before the engine starts.
int RunDump(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {"index", "format", "fields"}, {"records"}, parsed, error)) return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 1) return UsageError(self, "dump takes one Fileblock NAME");
  std::string format = parsed.Last("format").value_or("list");
  if (format != "list" && format != "csv" && format != "json")
    return UsageError(self, "--format takes list, csv or json, not \"" + format + "\"");
  std::vector<RecordField> fields;
  if (format != "list") {
    auto layout = parsed.Last("fields");
    if (!layout) return UsageError(self, "--format " + format + " needs --fields name:offset:length:type,...");
    // Refused rather than ignored, since DumpFields walks the slots and uses no index.
    if (parsed.Has("index") || parsed.Has("records"))
      return UsageError(self, "--format " + format + " lists the records alone: no --index or --records");
    if (!ParseRecordFields(*layout, 0, fields, error)) return UsageError(self, error);
  } else if (parsed.Has("fields")) {
    return UsageError(self, "--fields goes with --format csv or json");
  }
  // Left empty when --index is not given. Only the number's form can be tested here; whether such
  // an index exists is known after the open, so 0 gets past this point and is refused there.
  std::optional<KeyNumber> only;
  if (auto k = parsed.Last("index")) {
    only = ParseNumber<KeyNumber>(*k);
    if (!only) return UsageError(self, "--index takes a key number, not \"" + *k + "\"");
  }
  if (!StartEngine()) return ExitFailure;

  FileblockLocation where;
  if (!LocateFileblock(parsed.Operands[0], where)) return Failure(where.Given, where.Error);
  Inspection inspection;
  if (!inspection.Open(where.EngineName))
    return Failure(FailureSubject(where, inspection.Error().Code), inspection.Error());
  const FileblockFacts& facts = inspection.Facts();
  // The note goes to stderr, so that stdout holds nothing but the listing and can still be read
  // back.
  if (inspection.OnCopy())
    std::cerr << "fbtool: note: " << where.Given
              << " was not closed cleanly; its index may not match the data\n";
  // The handle is borrowed from inspection, which has to stay in scope while fb is used.
  Fileblock fb = inspection.Handle();
  if (!fields.empty()) {
    // Every field is tested before any output, as FieldValue reads straight from the record
    // buffer. In a record of 40 bytes a field at 36 of length 4 just fits, while length 11 reaches
    // byte 47 and is refused. The sum is made in 64 bits so that it cannot overflow.
    for (const RecordField& f : fields)
      if (std::int64_t{f.Offset} + f.Length > facts.RecordLength)
        return UsageError(self, "field \"" + f.Name + "\" reaches byte " + std::to_string(std::int64_t{f.Offset} + f.Length) +
                                    " of a record of " + std::to_string(facts.RecordLength) + " bytes");
    ToolError error;
    if (!DumpFields(fb, facts, fields, format == "json", error)) return Failure(where.Shown(facts.Files.Data), error);
    return ExitOk;
  }
  if (only) {
    // Key numbers start at 1 and the vector at 0, so index 2 is Indexes[1]. This test is what
    // keeps the subtraction below within the vector.
    if (*only < 1 || *only > facts.Indexes.size()) {
      std::size_t n = facts.Indexes.size();
      return Failure(where.Shown(facts.Files.Index) + ": index " + std::to_string(*only) + ": 10164 " +
                     ErrorMessage(10164) + " (" + where.Given + " has " +
                     (n == 1 ? "1 index" : std::to_string(n) + " indexes") + ")");
    }
    ToolError error;
    if (!DumpIndex(fb, facts.Indexes[*only - 1], parsed.Has("records"), facts.RecordLength, error))
      return Failure(where.Shown(facts.Files.Index) + ": index " + std::to_string(*only), error);
    return ExitOk;
  }
  const bool records = parsed.Has("records");
  if (records) {
    // The record length, slot count and key layout come before all entries, so a reader of the
    // listing knows them before it meets a key or a record.
    DumpHeader header{facts.RecordLength, facts.Slots, {}};
    for (const IndexFacts& ix : facts.Indexes)
      header.Keys.push_back({static_cast<std::uint8_t>(ix.KeyLength), ix.AllowDuplicates});
    Out() << DumpHeaderLine(header) << "\n";
  } else if (facts.Indexes.empty()) {
    // Said only without --records; with it, the header line already shows that there are no keys.
    Out() << "no indexes\n";
  }
  for (const IndexFacts& ix : facts.Indexes) {
    ToolError error;
    // Records are not shown beside the entries here, because DumpRecords lists each one in use
    // once afterwards, including those no index names. The first index that fails ends the dump.
    if (!DumpIndex(fb, ix, false, facts.RecordLength, error))
      return Failure(where.Shown(facts.Files.Index) + ": index " + std::to_string(ix.Number), error);
  }
  ToolError recordsError;
  if (records && !DumpRecords(fb, facts, recordsError)) return Failure(where.Shown(facts.Files.Data), recordsError);
  return ExitOk;
}

}  // namespace

// The sample lines in the help show what DumpHeaderLine, IndexSectionLine, RecordsSectionLine and
// FreeChainLine write; a change of format has to be made here as well.
const Command DumpCommand = {
    "dump", "dump NAME [--index K] [--records] [--format list|csv|json --fields LAYOUT]",
    "list the entries of the indexes in key order, and the records",
    "Lists the entries of every index (or of index K alone) in key order, one a\n"
    "line: the record reference and the key.\n"
    "\n"
    "With --records the listing is the whole Fileblock, as \"fbtool load\" reads it\n"
    "back: a first line with the record length, the slot count and the key layout\n"
    "(KEYLEN[d] an index, as create takes them), every index's entries, then every\n"
    "record in use, indexed or not, by reference (the whole slot, its 4-byte\n"
    "FreeLink first), and last the free chain from its head:\n"
    "  fileblock: record length 40, slots 3, keys 10\n"
    "  index 1: key length 10, duplicates no, keys 2\n"
    "  records: 2 in use, 1 free\n"
    "  free chain: 2\n"
    "With --index K and --records each entry of index K shows its record's bytes.\n"
    "\n"
    "With --format csv or json every record in use is listed by the fields of\n"
    "LAYOUT, \"name:offset:length:type,...\" (offsets from the start of the record,\n"
    "its FreeLink included; types text, hex, int, decimal):\n"
    "  text     zero-terminated Windows-1252 text, written as UTF-8\n"
    "  hex      the bytes in hexadecimal\n"
    "  int      a little-endian signed integer of 1, 2, 4 or 8 bytes\n"
    "  decimal  a decimal number held as zero-terminated text\n"
    "CSV has a header row \"ref,NAME,...\"; JSON is an array of objects, one a\n"
    "line, {\"ref\": REF, NAME: VALUE, ...}, int and decimal as numbers (an empty\n"
    "decimal is null). \"fbtool load --format csv\" reads the CSV back.\n"
    "  fbtool dump ORDERS --format csv --fields no:4:6:text,amount:36:11:decimal\n"
    "\n"
    "Keys and records are printed in double quotes; bytes outside printable ASCII,\n"
    "and the quote and backslash themselves, are written as \\xHH.\n"
    "\n"
    "The Fileblock is opened read-only; one with the modified mark set is dumped\n"
    "from a temporary copy, with a note on stderr.\n",
    RunDump};

}  // namespace tamblin::tool
