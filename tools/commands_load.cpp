// fbtool load: makes a Fileblock again from the listing "fbtool dump --records" writes, with
// every record at its own reference, the free chain in its order and every index's entries.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "tamblin.h"
#include "tools/commands.h"
#include "tools/dump_format.h"
#include "tools/fileblock_files.h"
#include "tools/fileblock_location.h"

namespace tamblin::tool {

namespace {

// Makes the Fileblock, then every slot in order (a free one as zeros), frees the free ones
// from the chain's tail to its head, so that the head comes out as listed, and adds the keys.
bool LoadListing(const std::string& name, const DumpListing& listing) {
  const DumpHeader& header = listing.Header;
  auto keys = KeyDescriptions(header.Keys);
  MakeFileblock(name, header.RecordLength, static_cast<std::uint16_t>(header.Keys.size()), keys.data());
  if (!EngineOk) return false;
  Fileblock fb = nullptr;
  OpenFileblock(fb, name, false, false, false, false);
  if (!EngineOk) return false;
  std::vector<const std::string*> slots(static_cast<std::size_t>(header.Slots) + 1, nullptr);
  for (const auto& [ref, bytes] : listing.Records) slots[static_cast<std::size_t>(ref)] = &bytes;
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(header.RecordLength), 0);
  bool ok = true;
  for (std::int32_t n = 1; ok && n <= header.Slots; ++n) {
    const std::string* bytes = slots[static_cast<std::size_t>(n)];
    RecordRef ref = 0;
    AddRecord(fb, ref, bytes ? static_cast<const void*>(bytes->data()) : zeros.data());
    ok = EngineOk && ref == n;
  }
  for (auto slot = listing.FreeChain.rbegin(); ok && slot != listing.FreeChain.rend(); ++slot) {
    DeleteRecord(fb, *slot);
    ok = EngineOk;
  }
  for (std::size_t k = 0; ok && k < listing.Entries.size(); ++k)
    for (const auto& [ref, key] : listing.Entries[k]) {
      AddKey(fb, static_cast<KeyNumber>(k + 1), ref, KeyString(key));
      if (!(ok = EngineOk)) break;
    }
  // The first failure is the one to report; the close still runs.
  SavedStatus status;
  SaveStatus(status);
  CloseFileblock(fb);
  if (!ok) RestoreStatus(status);
  return EngineOk;
}

int RunLoad(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {}, {"force"}, parsed, error)) return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 2) return UsageError(self, "load takes a Fileblock NAME and a FILE (or - for stdin)");
  std::string source(parsed.Operands[1]);
  std::ifstream file;
  std::istream* in = &std::cin;
  if (source != "-") {
    file.open(source, std::ios::binary);
    if (!file) return Failure("cannot read " + source + ": " + std::strerror(errno));
    in = &file;
  }
  // The whole listing is read and checked before any file is made.
  DumpListing listing;
  if (!ReadDumpListing(*in, listing, error)) return Failure((source == "-" ? "stdin" : source) + ": " + error);
  if (!StartEngine()) return ExitFailure;

  FileblockLocation where;
  if (!LocateFileblock(parsed.Operands[0], where)) return Failure(where.Given, where.Error);
  const FileblockFileNames& files = where.Files;
  if (!parsed.Has("force"))
    for (const std::string* f : {&files.Data, &files.Index, &files.Dialog})
      if (FileLengthOf(*f) >= 0)
        return Failure(where.Shown(*f) + ": exists; load refuses to replace a Fileblock's files (--force replaces them)");
  if (!LoadListing(where.EngineName, listing)) return EngineFailure(where.Given);
  std::size_t entries = 0;
  for (const auto& index : listing.Entries) entries += index.size();
  std::size_t records = listing.Records.size();
  std::cout << "loaded " << where.Shown(files.Data) << ": " << records << (records == 1 ? " record" : " records")
            << ", " << listing.Entries.size() << (listing.Entries.size() == 1 ? " index, " : " indexes, ") << entries
            << (entries == 1 ? " key\n" : " keys\n");
  return ExitOk;
}

}  // namespace

const Command LoadCommand = {
    "load", "load NAME FILE|- [--force]", "make a Fileblock from what dump --records wrote",
    "Makes the Fileblock NAME from FILE (\"-\" reads stdin), a listing as\n"
    "\"fbtool dump --records\" writes it: the record length and the key layout of\n"
    "its first line, every record at its own reference, the free chain in its\n"
    "order, and every index's entries. Dumping the loaded Fileblock gives the same\n"
    "listing, byte for byte. Slots the listing leaves out are free.\n"
    "\n"
    "  --force    replace the files of an existing Fileblock NAME\n"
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
