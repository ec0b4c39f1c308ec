// fbtool rebuild: RebuildFileblock with keys taken from fixed places of the record, a
// progress bar on a terminal, and the duplicates the rebuild removed.
#include <unistd.h>

#include <iostream>

#include "engine/tamblin.h"
#include "tools/commands.h"
#include "tools/fileblock_files.h"
#include "tools/hex.h"
#include "tools/key_builder.h"
#include "tools/numbers.h"

namespace tamblin::tool {

namespace {

struct Duplicate {
  KeyNumber Index;
  RecordRef Ref;
  KeyString Key;
};

// What the progress hook learns; the engine's hook carries no context.
struct RebuildWatch {
  bool Bar = false;            // draw a progress bar (stderr is a terminal)
  std::int64_t Expected = 0;   // records in the old data file, for the copy phase
  std::int32_t Copied = 0;
  KeyNumber Index = 0;         // index being built
  std::int32_t Added = 0;      // keys added to it so far
  int Drawn = -1;              // per mille last drawn
  std::vector<Duplicate> Duplicates;
} gWatch;

void DrawBar(const char* phase, std::int64_t done, std::int64_t total) {
  if (total <= 0) total = 1;
  int permille = static_cast<int>(std::min<std::int64_t>(1000, done * 1000 / total));
  if (permille == gWatch.Drawn) return;
  gWatch.Drawn = permille;
  constexpr int Width = 30;
  int filled = permille * Width / 1000;
  std::cerr << "\r" << phase << " [" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(Width - filled), ' ') << "] " << done << "/"
            << total << "\033[K" << std::flush;
}

// Called after every record: index 0 while copying, then index k while building index k.
void WatchRebuild(KeyNumber k, RecordRef ref, std::int32_t count, void* record, std::uint16_t) {
  if (k == 0) {
    gWatch.Copied = count;
    if (gWatch.Bar) DrawBar("copying records", ref, gWatch.Expected);
    return;
  }
  if (k != gWatch.Index) {
    gWatch.Index = k;
    gWatch.Added = 0;
    gWatch.Drawn = -1;
  }
  // A record whose key was not added was a duplicate: the rebuild has removed it.
  KeyString key = BuildKeyFromSpec(record, k);
  if (count == gWatch.Added && (AddEmptyKeys || !key.Empty()))
    gWatch.Duplicates.push_back({k, ref, key});
  gWatch.Added = count;
  if (gWatch.Bar) {
    std::string phase = "index " + std::to_string(k);
    DrawBar(phase.c_str(), ref, gWatch.Copied);
  }
}

int RunRebuild(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {"record-length", "index"}, {}, parsed, error))
    return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 1) return UsageError(self, "rebuild takes one Fileblock NAME");
  auto lengthText = parsed.Last("record-length");
  if (!lengthText) return UsageError(self, "--record-length is required");
  auto recordLength = ParseNumber<std::int32_t>(*lengthText);
  // Checked here, since the rebuild would first set the data file aside and only then fail.
  if (!recordLength || *recordLength < 22 || *recordLength > 65535)
    return UsageError(self, "--record-length takes 22..65535, not \"" + *lengthText + "\"");
  std::vector<KeyBuilder> builders;
  for (const auto& [name, value] : parsed.Options) {
    if (name != "index") continue;
    KeyBuilder builder;
    if (!ParseKeyBuilder(value, builder, error)) return UsageError(self, error);
    if (builder.KeyLength < 1 || builder.KeyLength > MaxKeyLen)
      return UsageError(self, "key length of \"" + value + "\" outside 1..30");
    builders.push_back(builder);
  }
  if (builders.size() > MaxIndexes) return UsageError(self, "at most 100 indexes");
  if (!KeysFitRecord(builders, *recordLength, error)) return UsageError(self, error);
  if (!StartEngine()) return ExitFailure;

  std::string_view name = parsed.Operands[0];
  FileNames files = ResolveFileNames(name);
  std::int64_t oldSize = FileLengthOf(files.Data);
  gWatch = RebuildWatch{};
  gWatch.Bar = ::isatty(STDERR_FILENO) == 1;
  gWatch.Expected = oldSize > 0 ? oldSize / *recordLength - 1 : 0;
  SetRebuildKeys(builders);
  RebuildProgressHook = WatchRebuild;  // after InitEngine, which resets it
  auto keys = KeyDescriptions(builders);
  RebuildFileblock(name, *recordLength, static_cast<std::uint16_t>(builders.size()), keys.data(),
                   BuildKeyFromSpec);
  RebuildProgressHook = nullptr;
  if (gWatch.Bar) std::cerr << "\r\033[K" << std::flush;
  if (!EngineOk) return EngineFailure();

  std::size_t kept = static_cast<std::size_t>(gWatch.Copied) - gWatch.Duplicates.size();
  std::cout << "rebuilt " << files.Data << ": " << kept << (kept == 1 ? " record, " : " records, ")
            << builders.size() << (builders.size() == 1 ? " index\n" : " indexes\n");
  for (const Duplicate& d : gWatch.Duplicates)
    std::cout << "duplicate key " << Quoted(d.Key.View()) << " in index " << d.Index
              << ": record " << d.Ref << " removed\n";
  if (!gWatch.Duplicates.empty())
    std::cout << gWatch.Duplicates.size()
              << (gWatch.Duplicates.size() == 1 ? " duplicate" : " duplicates")
              << " removed; the records are in " << files.Message << "\n";
  return ExitOk;
}

}  // namespace

const Command RebuildCommand = {
    "rebuild", "rebuild NAME --record-length N --index KEYLEN[d]=OFFSET:LENGTH[:z] ...",
    "rebuild the Fileblock from its data records",
    "Rebuilds the Fileblock from its data records: the records in use are copied\n"
    "into a new data file (renumbered from 1) and every index is built again.\n"
    "Use it when the engine reports 10010 (\"File defect, that can be corrected by\n"
    "rebuild\"): the modified mark is set or the index file is missing or broken.\n"
    "\n"
    "  --record-length N   the record length of the data file (22..65535)\n"
    "  --index KEY         one per index, in index order; KEY is\n"
    "                      KEYLEN[d]=OFFSET:LENGTH[:z]: the key length (1..30,\n"
    "                      d allows duplicates) and where the key lies: the\n"
    "                      record bytes [OFFSET, OFFSET+LENGTH), counted from\n"
    "                      the start of the record (its 4-byte FreeLink\n"
    "                      included); with :z the key ends at the first zero byte.\n"
    "\n"
    "Records whose key would duplicate another in an index without duplicates are\n"
    "removed; each is listed, and written with its bytes to the message file\n"
    "(NAME.MSG). A progress bar appears on stderr when it is a terminal.\n"
    "\n"
    "Example: fbtool rebuild KALDACUS --record-length 116 --index 5=4:6:z\n",
    RunRebuild};

}  // namespace tamblin::tool
