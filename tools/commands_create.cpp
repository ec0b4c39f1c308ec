// fbtool create: MakeFileblock, refusing to replace the files of an existing Fileblock
// unless told to.
#include <iostream>

#include "tamblin.h"
#include "tools/commands.h"
#include "tools/fileblock_files.h"
#include "tools/fileblock_location.h"
#include "tools/key_builder.h"
#include "tools/numbers.h"
#include "tools/output.h"

namespace tamblin::tool {

namespace {

// Turns the arguments into a single MakeFileblock call, with the tests that can refuse it placed
// in front. Bad usage leaves before the engine starts, and files already there are refused before
// anything is replaced. The --index options become KeyBuilder objects, which supply both the
// number of indexes and the key descriptions the engine gets.
int RunCreate(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {"record-length", "index"}, {"force"}, parsed, error))
    return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 1) return UsageError(self, "create takes one Fileblock NAME");
  auto lengthText = parsed.Last("record-length");
  if (!lengthText) return UsageError(self, "--record-length is required");
  // Parsed into 32 bits so that a value just past the limit is still read as a number and then
  // fails the range test: 22 and 65535 pass, 21 and 65536 do not.
  auto recordLength = ParseNumber<std::int32_t>(*lengthText);
  if (!recordLength || *recordLength < 22 || *recordLength > 65535)
    return UsageError(self, "--record-length takes 22..65535, not \"" + *lengthText + "\"");
  // Checked here: with --force the old files are gone before the engine looks at the keys.
  std::vector<KeyBuilder> builders;
  if (!ParseIndexOptions(parsed.Options, ParseKeyDescription, builders, error)) return UsageError(self, error);
  if (!StartEngine()) return ExitFailure;

  FileblockLocation where;
  if (!LocateFileblock(parsed.Operands[0], where)) return Failure(where.Given, where.Error);
  const FileblockFileNames& files = where.Files;
  if (!parsed.Has("force")) {
    // The dialog file counts too, since it can hold the unfinished journal of an earlier
    // Fileblock. A length of 0 is still an existing file, so only a negative one lets the loop go
    // on.
    for (const std::string* file : {&files.Data, &files.Index, &files.Dialog})
      if (FileLengthOf(*file) >= 0)
        return Failure(where.Shown(*file) + ": exists; create refuses to replace a Fileblock's "
                       "files (--force replaces them)");
  }
  // Held in a local because MakeFileblock gets a pointer into it, which must stay valid during the
  // call. Without --index it is empty and the count passed is 0.
  auto keys = KeyDescriptions(builders);
  // The count must match the array, and the order of the options is the order of the indexes. With
  // --index 10 --index 5d the count is 2: index 1 has 10-byte keys without duplicates, index 2 has
  // 5-byte keys with them.
  MakeFileblock(where.EngineName, *recordLength, static_cast<std::uint16_t>(builders.size()),
                keys.data());
  // The outcome is in the engine's shared status, so it is read before another engine call can
  // change it.
  if (!EngineOk) return EngineFailure(where.Given);
  Out() << "created " << where.Shown(files.Data) << ": records of " << *recordLength << " bytes";
  if (!builders.empty())
    Out() << ", " << builders.size() << (builders.size() == 1 ? " index in " : " indexes in ")
              << where.Shown(files.Index);
  Out() << "\n";
  return ExitOk;
}

}  // namespace

// The range 22..65535 in the help repeats the test in RunCreate; the two have to change together.
const Command CreateCommand = {
    "create", "create NAME --record-length N [--index KEYLEN[d] ...] [--force]",
    "make a new, empty Fileblock",
    "Makes the data file and, with indexes, the index file of a new, empty\n"
    "Fileblock.\n"
    "\n"
    "  --record-length N   bytes per record (22..65535), the 4-byte FreeLink that\n"
    "                      starts every record included\n"
    "  --index KEYLEN[d]   one per index, in index order: the key length (1..30),\n"
    "                      d allows duplicate keys\n"
    "  --force             replace the files of an existing Fileblock of that name\n"
    "\n"
    "Refuses, and changes nothing, when the data, index or dialog file of NAME\n"
    "exists already, unless --force is given; the engine's MakeFileblock (and the\n"
    "MakeFileblock line of exec) replaces them without asking. Neither replaces\n"
    "the files of a Fileblock another program has open: that is refused with\n"
    "10140 (the files are locked).\n"
    "\n"
    "Example: fbtool create PEOPLE --record-length 40 --index 10 --index 5d\n",
    RunCreate};

}  // namespace tamblin::tool
