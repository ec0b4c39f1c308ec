// fbtool load: makes a Fileblock again from the listing "fbtool dump --records" writes, with
// every record at its own reference, the free chain in its order and every index's entries.
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "platform/file_input.h"
#include "platform/file_services.h"
#include "tamblin.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/csv.h"
#include "tools/dump_format.h"
#include "tools/hex.h"
#include "tools/numbers.h"
#include "tools/record_fields.h"
#include "tools/fileblock_files.h"
#include "tools/fileblock_location.h"

namespace tamblin::tool {

namespace {

// Makes the Fileblock, then every slot in order (a free one as zeros), frees the free ones
// from the chain's tail to its head, so that the head comes out as listed, and adds the keys.
bool LoadListing(const std::string& name, const DumpListing& listing) {
  const DumpHeader& header = listing.Header;
  // Held in a local variable because MakeFileblock is given a bare pointer into it.
  auto keys = KeyDescriptions(header.Keys);
  // MakeFileblock replaces existing files of that name, so RunLoad has to look for them before it
  // calls this function.
  MakeFileblock(name, header.RecordLength, static_cast<std::uint16_t>(header.Keys.size()), keys.data());
  // EngineOk is shared state that tells of the latest engine call, so it is tested before the next
  // call overwrites it.
  if (!EngineOk) return false;
  Fileblock fb = nullptr;
  OpenFileblock(fb, name, false, false, false, false);
  if (!EngineOk) return false;
  // Indexed by reference, with element 0 unused; a null pointer marks a free slot. With 3 slots
  // and records 1 and 3 it holds null, record 1, null, record 3. The pointers lead into the
  // listing, which must not change while they are in use.
  std::vector<const std::string*> slots(static_cast<std::size_t>(header.Slots) + 1, nullptr);
  // No bounds check here: each reference has to be at most header.Slots, which the reader of the
  // listing must have seen to.
  for (const auto& [ref, bytes] : listing.Records) slots[static_cast<std::size_t>(ref)] = &bytes;
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(header.RecordLength), 0);
  bool ok = true;
  // New slots are numbered upwards from 1, so the free ones have to be filled too. Skipping slot 2
  // would give its number to the record meant for slot 3.
  for (std::int32_t n = 1; ok && n <= header.Slots; ++n) {
    const std::string* bytes = slots[static_cast<std::size_t>(n)];
    RecordRef ref = 0;
    AddRecord(fb, ref, bytes ? static_cast<const void*>(bytes->data()) : zeros.data());
    ok = EngineOk && ref == n;
  }
  // Each deleted slot becomes the head of the free chain. For a listed chain of 5, 2, 7 the
  // deletions run 7, 2, 5, which leaves 5 at the head, followed by 2 and 7.
  for (auto slot = listing.FreeChain.rbegin(); ok && slot != listing.FreeChain.rend(); ++slot) {
    DeleteRecord(fb, *slot);
    ok = EngineOk;
  }
  // Keys are added last, when each record they refer to is in place. The lists count from 0 and
  // the engine's indexes from 1, hence k + 1.
  for (std::size_t k = 0; ok && k < listing.Entries.size(); ++k)
    for (const auto& [ref, key] : listing.Entries[k]) {
      AddKey(fb, static_cast<KeyNumber>(k + 1), ref, KeyString(key));
      // The break leaves only the inner loop; the outer one ends because its condition tests ok as
      // well.
      if (!(ok = EngineOk)) break;
    }
  // The first failure is the one to report; the close still runs.
  SavedStatus status;
  SaveStatus(status);
  CloseFileblock(fb);
  if (!ok) RestoreStatus(status);
  // When all steps before it succeeded, this is the status of the close, so a failed close fails
  // the load.
  return EngineOk;
}

// A CSV file as "fbtool dump --format csv" writes it, made into a listing: the record
// length and the key descriptions are given, each row is a record (at the reference of its
// "ref" column, or after the one before), and the keys are built from the records as a
// rebuild builds them. A key that an index without duplicates would hold twice is refused.
bool ReadCsvListing(std::istream& in, std::int32_t recordLength, const std::vector<RecordField>& fields,
                    const std::vector<KeyBuilder>& keys, DumpListing& listing, std::string& error) {
  std::vector<std::string> row;
  std::size_t line = 0;
  // ReadCsvRecord returns false both at the end of the input and on malformed text; only the
  // second fills error. An empty file therefore gets its message here.
  if (!ReadCsvRecord(in, row, line, error)) {
    if (error.empty()) error = "line 1: empty; the first row names the fields";
    return false;
  }
  const bool refs = !row.empty() && row[0] == "ref";
  std::vector<std::string> names{refs ? row.begin() + 1 : row.begin(), row.end()};
  std::vector<std::string> expected;
  for (const RecordField& f : fields) expected.push_back(f.Name);
  // Names, number and order must all match. For the fields name and age, "name,age" and
  // "ref,name,age" pass, while "age,name" is refused.
  if (names != expected) {
    error = "line 1: the header row is not " + std::string(refs ? "ref," : "[ref,]") + CsvLine(expected);
    error.pop_back();
    return false;
  }
  // The slot count starts at 0 and rises with the highest reference met below.
  listing.Header = {recordLength, 0, keys};
  // One list for each index, even if it stays empty, because LoadListing numbers the indexes by
  // position and RunLoad counts them from here.
  listing.Entries.assign(keys.size(), {});
  // BuildKeyFromSpec gets only a record and an index number, so the key layouts have to be set
  // before the first row is read.
  SetRebuildKeys(keys);
  std::vector<std::map<std::string, std::size_t>> seen(keys.size());  // key -> line, indexes without duplicates
  // Serves twice: it catches a reference given again, and after the last row it shows which slots
  // are free.
  std::set<std::int32_t> taken;
  std::int32_t next = 1;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordLength));
  while (ReadCsvRecord(in, row, line, error)) {
    // Returns false so that callers can set the message and leave in one statement. It captures by
    // reference and so names the line current at the time of the call.
    auto fail = [&](const std::string& reason) {
      error = "line " + std::to_string(line) + ": " + reason;
      return false;
    };
    // Tested before the field count, which a blank line would fail in most layouts. A skipped line
    // uses up no reference.
    if (row.size() == 1 && row[0].empty()) continue;  // a blank line
    if (row.size() != fields.size() + (refs ? 1 : 0))
      return fail(std::to_string(row.size()) + " fields where the header row has " +
                  std::to_string(fields.size() + (refs ? 1 : 0)));
    // Without a ref column the rows become records 1, 2, 3 and so on; with one, this value is
    // replaced by the row's own.
    std::int32_t ref = next;
    if (refs) {
      auto given = ParseNumber<std::int32_t>(row[0]);
      // Slots are numbered from 1, so 0 and negative numbers are refused along with text that is
      // no number.
      if (!given || *given < 1) return fail("bad ref \"" + row[0] + "\"");
      ref = *given;
    }
    if (!taken.insert(ref).second) return fail("record " + std::to_string(ref) + " is given twice");
    next = ref + 1;
    // The buffer is shared by all rows. Without clearing it, bytes no field covers would keep what
    // the row before left there.
    std::fill(record.begin(), record.end(), 0);
    std::string reason;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!StoreFieldValue(fields[i], row[i + (refs ? 1 : 0)], record.data(), reason)) return fail(reason);
    // Runs after all fields are stored, since a key may take its bytes from more than one of them.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      KeyString key = BuildKeyFromSpec(record.data(), static_cast<KeyNumber>(k + 1));
      // The record is still loaded, only without an entry in this index. As the empty key does not
      // reach the map either, several such records do not clash.
      if (!AddEmptyKeys && key.Empty()) continue;
      std::string text(key.View());
      if (!keys[k].AllowDuplicates) {
        auto [at, fresh] = seen[k].emplace(text, line);
        if (!fresh)
          return fail("the key " + Quoted(text) + " of index " + std::to_string(k + 1) + " is line " +
                      std::to_string(at->second) + "'s too, and the index takes no duplicates");
      }
      listing.Entries[k].emplace_back(ref, std::move(text));
    }
    listing.Records.emplace_back(ref, std::string(record.begin(), record.end()));
    // Rows need not come in order: references 5 and then 2 give 5 slots.
    listing.Header.Slots = std::max(listing.Header.Slots, ref);
  }
  // The loop ends on malformed input as well as at the end of the file, and error tells which it
  // was.
  if (!error.empty()) return false;
  // Gaps become the free chain in ascending order: records 2 and 5 leave 1, 3, 4, with 1 as the
  // head.
  for (std::int32_t slot = 1; slot <= listing.Header.Slots; ++slot)
    if (!taken.count(slot)) listing.FreeChain.push_back(slot);
  return true;
}

int RunLoad(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {"format", "fields", "record-length", "index"}, {"force"}, parsed, error))
    return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 2) return UsageError(self, "load takes a Fileblock NAME and a FILE (or - for stdin)");
  std::string format = parsed.Last("format").value_or("list");
  if (format != "list" && format != "csv") return UsageError(self, "--format takes list or csv, not \"" + format + "\"");
  const bool csv = format == "csv";
  std::int32_t recordLength = 0;
  std::vector<RecordField> fields;
  std::vector<KeyBuilder> keys;
  if (csv) {
    auto length = parsed.Last("record-length");
    auto layout = parsed.Last("fields");
    // --index is not required: without it the Fileblock is made with no indexes.
    if (!length || !layout) return UsageError(self, "--format csv needs --record-length and --fields");
    auto n = ParseNumber<std::int32_t>(*length);
    if (!n || *n < 22 || *n > 65535) return UsageError(self, "--record-length takes 22..65535, not \"" + *length + "\"");
    recordLength = *n;
    // Needs the record length, which is why that option is parsed first.
    if (!ParseRecordFields(*layout, recordLength, fields, error)) return UsageError(self, error);
    if (!ParseIndexOptions(parsed.Options, ParseKeyBuilder, keys, error)) return UsageError(self, error);
    // BuildKeyFromSpec is not told how long the record is, so keys that do not fit have to be
    // refused before any is built.
    if (!KeysFitRecord(keys, recordLength, error)) return UsageError(self, error);
  } else if (parsed.Has("fields") || parsed.Has("record-length") || parsed.Has("index")) {
    return UsageError(self, "--fields, --record-length and --index go with --format csv; a listing has its own layout");
  }
  std::string source(parsed.Operands[1]);
  std::optional<platform::FileInput> file;
  std::istream* in = &std::cin;
  if (source != "-") {
    file.emplace(source);
    if (!*file) return Failure("cannot read " + source + ": " + platform::SystemErrorText(file->Error()));
    in = &*file;
  }
  // The whole listing is read and checked before any file is made.
  DumpListing listing;
  bool read = csv ? ReadCsvListing(*in, recordLength, fields, keys, listing, error) : ReadDumpListing(*in, listing, error);
  if (!read) return Failure((source == "-" ? "stdin" : source) + ": " + error);
  // Started only once the input has proved good, so a faulty listing ends the command without
  // touching the engine.
  if (!StartEngine()) return ExitFailure;

  FileblockLocation where;
  if (!LocateFileblock(parsed.Operands[0], where)) return Failure(where.Given, where.Error);
  const FileblockFileNames& files = where.Files;
  // A negative length means there is no such file, so an empty file counts as existing and blocks
  // the load.
  if (!parsed.Has("force"))
    for (const std::string* f : {&files.Data, &files.Index, &files.Dialog})
      if (FileLengthOf(*f) >= 0)
        return Failure(where.Shown(*f) + ": exists; load refuses to replace a Fileblock's files (--force replaces them)");
  if (!LoadListing(where.EngineName, listing)) {
    // What was made is no copy of the listing: it goes, so that it is not taken for one.
    ToolError error = ToolError::FromEngine();
    for (const std::string* f : {&files.Data, &files.Index}) (void)platform::Files().Delete(f->c_str());
    // The comma operator prints both messages, the engine's error first, and returns the status of
    // the second.
    return Failure(where.Given, error), Failure("nothing was loaded; " + where.Given + "'s files were removed");
  }
  // Counts entries, not records: one record with a key in each of two indexes adds 2.
  std::size_t entries = 0;
  for (const auto& index : listing.Entries) entries += index.size();
  std::size_t records = listing.Records.size();
  Out() << "loaded " << where.Shown(files.Data) << ": " << records << (records == 1 ? " record" : " records")
            << ", " << listing.Entries.size() << (listing.Entries.size() == 1 ? " index, " : " indexes, ") << entries
            << (entries == 1 ? " key\n" : " keys\n");
  return ExitOk;
}

}  // namespace

const Command LoadCommand = {
    "load", "load NAME FILE|- [--force] [--format csv --record-length N --fields LAYOUT [--index KEY ...]]",
    "make a Fileblock from what dump --records (or dump --format csv) wrote",
    "Makes the Fileblock NAME from FILE (\"-\" reads stdin), a listing as\n"
    "\"fbtool dump --records\" writes it: the record length and the key layout of\n"
    "its first line, every record at its own reference, the free chain in its\n"
    "order, and every index's entries. Dumping the loaded Fileblock gives the same\n"
    "listing, byte for byte. Slots the listing leaves out are free.\n"
    "\n"
    "  --force    replace the files of an existing Fileblock NAME\n"
    "\n"
    "With --format csv, FILE is CSV as \"fbtool dump --format csv\" writes it: a\n"
    "header row naming the fields of LAYOUT (\"name:offset:length:type,...\", as\n"
    "dump takes it), with or without a first column \"ref\", then a row a record.\n"
    "A record goes to the reference its ref column gives, or after the one before;\n"
    "bytes no field covers are zero, text is stored in Windows-1252.\n"
    "  --record-length N   the records' length (22..65535)\n"
    "  --fields LAYOUT     the fields of each row\n"
    "  --index KEY         one per index, as rebuild takes them\n"
    "                      (KEYLEN[d]=OFFSET:LENGTH[:z]): the keys are built from\n"
    "                      the records; a key twice in an index without d is refused\n"
    "\n"
    "The listing is read and checked whole before any file is made: a line that\n"
    "does not belong, a reference outside the slots or given twice, a record not\n"
    "of the record length, or a key longer than its index takes is reported as\n"
    "\"fbtool: FILE: line N: REASON\" and nothing is written. Exits 0 when the\n"
    "Fileblock is loaded, 1 on a failure, 2 for bad usage.\n"
    "\n"
    "Example: fbtool dump PEOPLE --records > people.txt\n"
    "         fbtool load PEOPLE2 people.txt\n",
    RunLoad};

}  // namespace tamblin::tool
