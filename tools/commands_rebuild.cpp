// fbtool rebuild: RebuildFileblock with keys taken from fixed places of the record, a
// progress bar on a terminal, and the duplicates the rebuild removed.
#include <cstring>
#include <iostream>
#include <set>

#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "maintenance/rebuild_resume.h"
#include "maintenance/rebuild_source.h"
#include "platform/file_reader.h"
#include "platform/file_services.h"
#include "platform/file_updates.h"
#include "platform/terminal.h"
#include "tamblin.h"
#include "tools/commands.h"
#include "tools/fileblock_files.h"
#include "tools/fileblock_location.h"
#include "tools/free_chain.h"
#include "tools/hex.h"
#include "tools/inspection.h"
#include "tools/key_builder.h"
#include "tools/numbers.h"
#include "tools/output.h"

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

// A reorganisation into another record length: records in use are copied, cut or padded
// with zeros to the new length. The engine's callback carries no context.
std::int32_t gNewRecordLength = 0;

bool AcceptIntoNewLength(void* oldRecord, void* newRecord, std::uint16_t oldLength) {
  std::uint8_t freeLink[4];
  std::memcpy(freeLink, oldRecord, sizeof freeLink);
  if (freeLink[0] | freeLink[1] | freeLink[2] | freeLink[3]) return false;
  auto n = std::min<std::size_t>(oldLength, static_cast<std::size_t>(gNewRecordLength));
  std::memcpy(newRecord, oldRecord, n);
  std::memset(static_cast<std::uint8_t*>(newRecord) + n, 0, static_cast<std::size_t>(gNewRecordLength) - n);
  return true;
}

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

// Slots of the old data file that the rebuild leaves out although they are not free: a
// FreeLink that is not 0 on a slot off the free chain, slots the header counts that the file
// does not hold, slots beyond those a sound header counts, and a partial slot at the end.
// Found before the rebuild, from the data file (or the save file).
struct Dropped {
  std::int64_t Slot = 0;
  std::string Why;
  std::vector<std::uint8_t> Bytes;
};

std::vector<Dropped> FindDropped(const std::string& path, std::int32_t recordLength) {
  std::vector<Dropped> dropped;
  platform::FileReader in(path);
  std::vector<std::uint8_t> slot(static_cast<std::size_t>(recordLength));
  auto read = [&](std::int64_t n) {
    return in.ReadExact(n * recordLength, slot.data(), static_cast<std::uint32_t>(recordLength));
  };
  if (!read(0)) return dropped;
  DataHeader header;  // a record is longer than the header
  header.DecodeFrom(slot.data());
  std::int32_t freeHead = header.FreeHead, slotCount = header.SlotCount;
  const std::int64_t size = FileLengthOf(path);
  std::int64_t held = size / recordLength - 1;
  // The slots the rebuild reads: those a sound header counts, or every whole one.
  const std::int32_t counted = SlotsToRebuild(header, recordLength);
  const std::int64_t last = counted < 0 ? held : std::min<std::int64_t>(counted, held);
  ChainEnd end = ChainEnd::Complete;
  const std::vector<std::int32_t> walked =
      WalkFreeChain(freeHead, std::min<std::int64_t>(slotCount, held), [&](std::int32_t p, std::int32_t& link) {
        if (!read(p)) return false;
        link = Get32(slot.data());
        return true;
      }, end);
  const std::set<std::int64_t> chain(walked.begin(), walked.end());
  for (std::int64_t n = 1; n <= last; ++n) {
    if (!read(n) || Get32(slot.data()) == 0 || chain.count(n)) continue;
    dropped.push_back({n, "its FreeLink is " + std::to_string(Get32(slot.data())) +
                              " but it is not on the free chain", slot});
  }
  if (held < slotCount)
    dropped.push_back({held + 1, "the header counts " + std::to_string(slotCount) + " slots, the file ends after slot " +
                                     std::to_string(held) + ": slots " + std::to_string(held + 1) + ".." +
                                     std::to_string(slotCount) + " are lost", {}});
  for (std::int64_t n = last + 1; n <= held; ++n)
    if (read(n))
      dropped.push_back({n, "it lies beyond the " + std::to_string(slotCount) +
                                " slots the header counts (a record of a batch rolled back, or a slot "
                                "appended and never counted), so it is no record of the Fileblock", slot});
  if (std::int64_t part = size % recordLength; part != 0 && held >= 0) {
    read(held + 1);
    slot.resize(static_cast<std::size_t>(part));
    dropped.push_back({held + 1, "only " + std::to_string(part) + " of its " + std::to_string(recordLength) +
                                     " bytes are in the file (a record cut short, as by a full disk)", slot});
  }
  return dropped;
}

// Adds the dropped slots to the message file, in the manner of the duplicates.
bool AppendDropped(const std::string& message, const std::vector<Dropped>& dropped) {
  std::vector<std::uint8_t> text;
  auto put = [&](const std::string& line) { text.insert(text.end(), line.begin(), line.end()); };
  for (const Dropped& d : dropped) {
    put("Slot " + std::to_string(d.Slot) + " of the old data file dropped: " + d.Why + "\r\n");
    if (d.Bytes.empty()) continue;
    put("Dump follows\r\n");
    text.insert(text.end(), d.Bytes.begin(), d.Bytes.end());
    put("\r\n");
  }
  return platform::AppendToFile(message, text) == platform::NoError;
}

// The data header at the start of the file; false when the file is shorter than one.
bool ReadDataHeader(const std::string& path, DataHeader& header) {
  std::uint8_t bytes[DataHeader::EncodedLength] = {};
  bool whole = platform::FileReader(path).ReadExact(0, bytes, sizeof bytes);
  header.DecodeFrom(bytes);
  return whole;
}

// True when the file has the shape an append cut short leaves (a full disk): the last,
// partial slot is the one after those the header counts, or after more of them when the
// header is marked modified (records appended since it was written). A partial slot
// elsewhere more likely says the header's record length is wrong.
bool PartialSlotBeyondCount(const std::string& path, std::int64_t size, std::int32_t recordLength) {
  DataHeader header;
  bool whole = ReadDataHeader(path, header);
  const std::int64_t slots = size / recordLength - 1;
  const bool marked = header.ModifiedMark != DataHeader::ModifiedMarkClear;
  return whole && header.SlotCount >= 0 && (slots == header.SlotCount || (marked && slots > header.SlotCount));
}

// What the --index options leave out of what the Fileblock has: the indexes its data header
// counts beyond them, and those whose keys change length (as the index file tells, when it
// can be read). One line each, for the user.
std::vector<std::string> IndexesDropped(const FileblockLocation& where, const std::string& source,
                                        const std::vector<KeyBuilder>& builders) {
  std::vector<std::string> lines;
  DataHeader header;
  if (!ReadDataHeader(source, header)) return lines;
  const int had = header.IndexCount;
  std::vector<int> keyLengths(static_cast<std::size_t>(had), 0);  // 0: not known
  FileblockFacts facts;
  int code = 0;
  if (source == where.Files.Data && ReadFileblockFacts(where.EngineName, facts, code))
    for (const IndexFacts& ix : facts.Indexes)
      if (ix.Number >= 1 && ix.Number <= had && ix.Problem.empty())
        keyLengths[static_cast<std::size_t>(ix.Number - 1)] = ix.KeyLength;
  auto keys = [](int length) { return length > 0 ? " (keys of " + std::to_string(length) + " bytes)" : std::string(); };
  for (int k = 1; k <= had; ++k) {
    int length = keyLengths[static_cast<std::size_t>(k - 1)];
    if (k > static_cast<int>(builders.size()))
      lines.push_back("index " + std::to_string(k) + " of " + std::to_string(had) + keys(length) +
                      ": no --index builds it");
    else if (length > 0 && builders[static_cast<std::size_t>(k - 1)].KeyLength != length)
      lines.push_back("index " + std::to_string(k) + keys(length) + ": --index builds keys of " +
                      std::to_string(builders[static_cast<std::size_t>(k - 1)].KeyLength) + " bytes instead");
  }
  return lines;
}

std::optional<std::int32_t> RecordLengthOption(const ParsedArguments& parsed, const char* name,
                                               std::string& error) {
  auto text = parsed.Last(name);
  if (!text) return std::nullopt;
  auto length = ParseNumber<std::int32_t>(*text);
  if (!length || *length < 22 || *length > 65535) {
    error = "--" + std::string(name) + " takes 22..65535, not \"" + *text + "\"";
    return std::nullopt;
  }
  return length;
}

// What the command line asks for.
struct RebuildRequest {
  std::string Name;
  std::optional<std::int32_t> Given;   // --record-length
  std::optional<std::int32_t> Wanted;  // --new-record-length
  std::vector<KeyBuilder> Builders;    // the --index options, in index order
  bool Resume = false, DropIndexes = false, Bulk = false;
};

// The request, or the exit status of bad usage or of help.
std::optional<int> ParseRebuildRequest(const Command& self, const Arguments& args, RebuildRequest& request) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {"record-length", "new-record-length", "index"}, {"resume", "drop-indexes", "bulk"},
                      parsed, error))
    return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 1) return UsageError(self, "rebuild takes one Fileblock NAME");
  request.Name = std::string(parsed.Operands[0]);
  request.Given = RecordLengthOption(parsed, "record-length", error);
  if (!error.empty()) return UsageError(self, error);
  request.Wanted = RecordLengthOption(parsed, "new-record-length", error);
  if (!error.empty()) return UsageError(self, error);
  if (!ParseIndexOptions(parsed.Options, ParseKeyBuilder, request.Builders, error)) return UsageError(self, error);
  // With a length given the keys are checked at once; otherwise once the header is read.
  const auto& given = request.Given;
  const auto& wanted = request.Wanted;
  if ((wanted || given) && !KeysFitRecord(request.Builders, wanted.value_or(given.value_or(0)), error))
    return UsageError(self, error);
  request.Resume = parsed.Has("resume");
  request.DropIndexes = parsed.Has("drop-indexes");
  request.Bulk = parsed.Has("bulk");
  return std::nullopt;
}

// --resume: an interrupted rebuild left the save file (all of the old data) and a partial
// data file, which the engine will not overwrite (10465). The partial file is only a copy
// of part of the save file, as its durable header shows (see DiscardPartialCopy); it goes,
// and the rebuild starts again from the save file. The exit status when it cannot.
std::optional<int> DiscardPartialCopyToResume(const FileblockLocation& where) {
  const FileblockFileNames& files = where.Files;
  if (FileLengthOf(files.Save) < 0)
    return Failure(where.Shown(files.Save) + ": no save file, so no interrupted rebuild to finish");
  DiscardPartialCopy(where.EngineName);
  if (!EngineOk && EngineError == DataAndSaveFileExist)
    return Failure(where.Shown(files.Data) + " was closed cleanly and holds records of its own, so it is no "
                   "partial copy; both it and " + where.Shown(files.Save) +
                   " hold records: remove the one not wanted; nothing was changed");
  if (!EngineOk)
    return Failure(where.Shown(files.Data) + ": " + std::to_string(EngineError) + " " +
                   ErrorMessage(EngineError) + "; nothing was changed");
  return std::nullopt;
}

// The file the old records are read from and what its header says.
struct RebuildSource {
  std::string Path;
  std::int64_t Size = 0;
  std::int32_t RecordLength = 0;
};

// Everything is checked against the data file (or the save file of an interrupted rebuild)
// before the rebuild sets the data file aside: a wrong record length would read every record
// out of step and lose them all. The exit status when the source is refused.
std::optional<int> CheckRebuildSource(const FileblockLocation& where, std::optional<std::int32_t> given,
                                      RebuildSource& source) {
  const FileblockFileNames& files = where.Files;
  // A save file holds the old data whenever it exists: the data file beside it is at most a
  // partial copy (the engine refuses the pair with 10465 and says so).
  source.Path = FileLengthOf(files.Save) >= 0 ? files.Save : files.Data;
  source.Size = FileLengthOf(source.Path);
  const std::int64_t size = source.Size;
  std::int32_t& recordLength = source.RecordLength;
  if (size < 0) return Failure(where.Shown(files.Data), ToolError::Of(DataFileNotFound));
  const std::string shown = where.Shown(source.Path);
  if (!ReadRecordLength(source.Path, recordLength))
    return Failure(shown + ": shorter than a data header (" + std::to_string(size) + " bytes); nothing was changed");
  if (recordLength < MinRecordLength || recordLength > 65535)
    return Failure(shown + ": the data header gives a record length of " + std::to_string(recordLength) +
                   ", outside " + std::to_string(MinRecordLength) + "..65535; nothing was changed");
  // A partial last slot is what an append cut short leaves (a full disk): it lies beyond the
  // slots the header counts, and is dropped. Otherwise it says the record length is wrong.
  if (size < recordLength || (size % recordLength != 0 && !PartialSlotBeyondCount(source.Path, size, recordLength)))
    return Failure(shown + ": " + std::to_string(size) + " bytes are not a header and whole records of " +
                   std::to_string(recordLength) + " bytes; nothing was changed");
  if (given && *given != recordLength)
    return Failure(shown + ": records are " + std::to_string(recordLength) + " bytes long, not " +
                   std::to_string(*given) + "; --new-record-length changes the length; nothing was changed");
  return std::nullopt;
}

// Rebuilds (or reorganises into newLength) with the progress hook watching; the engine's
// status says how it went.
void RunEngineRebuild(const FileblockLocation& where, const RebuildRequest& request, const RebuildSource& source,
                      std::int32_t newLength) {
  gWatch = RebuildWatch{};
  gWatch.Bar = platform::StandardErrorIsTerminal();
  gWatch.Expected = source.Size / source.RecordLength - 1;
  gNewRecordLength = newLength;
  SetRebuildKeys(request.Builders);
  RebuildProgressHook = WatchRebuild;  // after InitEngine, which resets it
  BulkRebuild = request.Bulk;
  auto keys = KeyDescriptions(request.Builders);
  auto indexCount = static_cast<std::uint16_t>(request.Builders.size());
  if (newLength == source.RecordLength)
    RebuildFileblock(where.EngineName, source.RecordLength, indexCount, keys.data(), BuildKeyFromSpec);
  else
    ReorganizeFileblock(where.EngineName, newLength, indexCount, keys.data(), source.RecordLength,
                        BuildKeyFromSpec, AcceptIntoNewLength);
  RebuildProgressHook = nullptr;
  BulkRebuild = false;
  if (gWatch.Bar) std::cerr << "\r\033[K" << std::flush;
}

// A failed rebuild says where the records are: an interrupted one leaves all of them in the
// save file.
int RebuildFailure(const FileblockLocation& where) {
  const FileblockFileNames& files = where.Files;
  std::string code = std::to_string(EngineError) + " " + ErrorMessage(EngineError);
  if (FileLengthOf(files.Save) >= 0)
    return Failure(where.Given + ": " + code +
                   (DosError ? " (" + platform::SystemErrorText(DosError) + ")" : std::string()) +
                   "; the records are in " + where.Shown(files.Save) +
                   " (\"fbtool rebuild --resume\" finishes once the cause is mended)");
  return EngineFailure(where.Given);
}

// What the rebuild kept and removed, on stdout; the dropped slots on stderr and in the
// message file.
void ReportRebuild(const FileblockLocation& where, const RebuildSource& source, const std::vector<Dropped>& dropped,
                   std::int32_t newLength, std::size_t indexes) {
  const FileblockFileNames& files = where.Files;
  if (!dropped.empty()) {
    AppendDropped(files.Message, dropped);
    for (const Dropped& d : dropped)
      std::cerr << "fbtool: " << where.Shown(source.Path) << ": slot " << d.Slot << " dropped: " << d.Why << "\n";
    std::cerr << "fbtool: the dropped slots are listed in " << where.Shown(files.Message) << "\n";
  }
  std::size_t kept = static_cast<std::size_t>(gWatch.Copied) - gWatch.Duplicates.size();
  Out() << "rebuilt " << where.Shown(files.Data) << ": " << kept << (kept == 1 ? " record" : " records");
  if (newLength != source.RecordLength)
    Out() << " of " << newLength << " bytes (were " << source.RecordLength << ")";
  Out() << ", " << indexes << (indexes == 1 ? " index\n" : " indexes\n");
  for (const Duplicate& d : gWatch.Duplicates)
    Out() << "duplicate key " << Quoted(d.Key.View()) << " in index " << d.Index
              << ": record " << d.Ref << " removed\n";
  if (!gWatch.Duplicates.empty())
    Out() << gWatch.Duplicates.size()
              << (gWatch.Duplicates.size() == 1 ? " duplicate" : " duplicates")
              << " removed; the records are in " << where.Shown(files.Message) << "\n";
}

int RunRebuild(const Command& self, const Arguments& args) {
  RebuildRequest request;
  if (auto stop = ParseRebuildRequest(self, args, request)) return *stop;
  if (!StartEngine()) return ExitFailure;
  FileblockLocation where;
  if (!LocateFileblock(request.Name, where)) return Failure(where.Given, where.Error);
  if (request.Resume)
    if (auto stop = DiscardPartialCopyToResume(where)) return *stop;
  RebuildSource source;
  if (auto stop = CheckRebuildSource(where, request.Given, source)) return *stop;
  std::int32_t newLength = request.Wanted.value_or(source.RecordLength);
  std::string error;
  if (!KeysFitRecord(request.Builders, newLength, error)) return UsageError(self, error);
  std::vector<std::string> droppedIndexes = IndexesDropped(where, source.Path, request.Builders);
  if (!droppedIndexes.empty() && !request.DropIndexes) {
    for (const std::string& line : droppedIndexes)
      std::cerr << "fbtool: " << where.Given << ": " << line << "\n";
    return Failure(where.Given + ": the --index options would drop or change indexes the Fileblock has; give "
                   "one for every index as it is, or --drop-indexes to allow it; nothing was changed");
  }
  for (const std::string& line : droppedIndexes) Out() << "dropping " << line << "\n";

  std::vector<Dropped> dropped = FindDropped(source.Path, source.RecordLength);
  RunEngineRebuild(where, request, source, newLength);
  if (!EngineOk) return RebuildFailure(where);
  ReportRebuild(where, source, dropped, newLength, request.Builders.size());
  return ExitOk;
}

}  // namespace

const Command RebuildCommand = {
    "rebuild", "rebuild NAME [--new-record-length N] [--drop-indexes] [--bulk] --index KEYLEN[d]=OFFSET:LENGTH[:z] ...",
    "rebuild the Fileblock from its data records",
    "Rebuilds the Fileblock from its data records: the records in use are copied\n"
    "into a new data file (renumbered from 1) and every index is built again.\n"
    "Use it when the engine reports 10010 (\"File defect, that can be corrected by\n"
    "rebuild\"): the modified mark is set or the index file is missing or broken.\n"
    "\n"
    "  --index KEY         one per index, in index order; KEY is\n"
    "                      KEYLEN[d]=OFFSET:LENGTH[:z]: the key length (1..30,\n"
    "                      d allows duplicates) and where the key lies: the\n"
    "                      record bytes [OFFSET, OFFSET+LENGTH), counted from\n"
    "                      the start of the record (its 4-byte FreeLink\n"
    "                      included); with :z the key ends at the first zero byte.\n"
    "  --new-record-length N\n"
    "                      reorganise into records of N bytes (22..65535): each\n"
    "                      record is cut or padded with zero bytes at its end\n"
    "  --record-length N   the record length the data file has; optional, and\n"
    "                      refused unless it is the data header's\n"
    "  --resume            finish a rebuild that was interrupted: start again from\n"
    "                      the save file (NAME.SAV), discarding the partial data file\n"
    "                      it left (which is only a part of the save file's records:\n"
    "                      marked modified, holding no record, or the save file's\n"
    "                      very bytes); a data file closed cleanly with records of\n"
    "                      its own is never discarded\n"
    "  --drop-indexes      allow fewer --index options than the Fileblock has\n"
    "                      indexes, or keys of other lengths; what is dropped is\n"
    "                      listed. Without it such a rebuild is refused\n"
    "  --bulk              build each index from its keys sorted, bottom-up, instead\n"
    "                      of inserting them in record order: faster on large files;\n"
    "                      the same entries and duplicates, other index-file bytes\n"
    "\n"
    "The records are read with the record length of the data header. Before any\n"
    "file is touched the data file must be the header and whole records of that\n"
    "length (a partial last slot beyond the slots the header counts, as an append\n"
    "cut short by a full disk leaves, is dropped); otherwise the rebuild is refused\n"
    "and nothing is changed. A header closed cleanly counts the Fileblock's slots:\n"
    "slots beyond them are no records and are dropped. The rebuild takes the\n"
    "Fileblock's files for itself: one that another program has open is refused.\n"
    "\n"
    "Records whose key would duplicate another in an index without duplicates are\n"
    "removed; each is listed, and written with its bytes to the message file\n"
    "(NAME.MSG). So is every other slot left out although it is not free (a FreeLink\n"
    "that is not 0 off the free chain, slots the header counts past the end of\n"
    "the file, slots beyond those it counts, a partial last slot), also named on\n"
    "stderr. The old data file is the save file (NAME.SAV) while the records are\n"
    "copied; a failed rebuild says so when the records are there. A progress bar\n"
    "appears on stderr when it is a terminal.\n"
    "\n"
    "Example: fbtool rebuild KALDACUS --index 5=4:6:z\n",
    RunRebuild};

}  // namespace tamblin::tool
