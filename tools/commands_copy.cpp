// fbtool copy: a consistent copy of a Fileblock. The source is opened read-only, which takes
// its shared lock: no writer can hold it meanwhile, and one that holds it already keeps the
// copy out (or makes it wait). The data file and the index file are then copied whole
// through the platform's file services, made durable, and the copy's header is the clean one
// the open found.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "engine/fileblock.h"
#include "platform/file_services.h"
#include "tamblin.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/fileblock_files.h"
#include "tools/fileblock_location.h"
#include "tools/numbers.h"

namespace tamblin::tool {

namespace {

namespace fs = std::filesystem;
namespace sys = platform;

// Takes both the codes the file services return and the ENOSPC code CopyFileThrough makes up for a
// short write.
std::string SystemWords(int error) { return sys::SystemErrorText(error); }

// Copies `from` into the new file `to` and makes it durable; "" or what failed.
std::string CopyFileThrough(const std::string& from, const std::string& to, const std::string& shownFrom,
                            const std::string& shownTo) {
  sys::FileServices& files = sys::Files();
  sys::OsHandle in = -1, out = -1;
  // A source that cannot be opened returns before the destination is created, so no handle is left
  // to close.
  if (int e = files.Open(from.c_str(), true, in)) return shownFrom + ": cannot read: " + SystemWords(e);
  std::string failure;
  if (int e = files.Create(to.c_str(), out)) {
    failure = shownTo + ": cannot create: " + SystemWords(e);
  } else {
    // Blocks are at most 65536 bytes (1 << 16). With full reads, a file of 150000 bytes goes over
    // as 65536, 65536 and 18928, and one more read that gets 0 ends the loop.
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
      std::uint32_t got = 0, written = 0;
      if (int e = files.Read(in, buffer.data(), static_cast<std::uint32_t>(buffer.size()), got)) {
        failure = shownFrom + ": cannot read: " + SystemWords(e);
        break;
      }
      // No error and no bytes is the end of the file. An empty source thus still gives an empty
      // destination, committed and closed like any other.
      if (got == 0) break;
      int e = files.Write(out, buffer.data(), got, written);
      // A write that reports no error but takes fewer bytes than were read would leave a gap, so
      // it counts as a failure too. It has no code of its own and is reported as a full disk.
      if (e || written != got) {
        failure = shownTo + ": cannot write: " + SystemWords(e ? e : sys::ErrnoBase + ENOSPC);
        break;
      }
    }
    // Committed only when every block went over; a failed commit counts as a failed copy, because
    // the caller promises durable files.
    if (failure.empty())
      if (int e = files.Commit(out)) failure = shownTo + ": cannot make it durable: " + SystemWords(e);
    // Closed after a failure as well, so the handle is not leaked. A close error is kept only when
    // nothing failed earlier, which leaves the first cause in the message.
    if (int e = files.Close(out); e && failure.empty()) failure = shownTo + ": cannot close: " + SystemWords(e);
  }
  (void)files.Close(in);
  return failure;
}

// Opens the Fileblock read-only, waiting up to `wait` seconds while another program holds it.
bool OpenShared(Fileblock& fb, const std::string& name, double wait) {
  // The steady clock keeps a change of the system time from stretching or cutting the wait. With a
  // wait of 0 the deadline has passed by the first test, so there is exactly one attempt.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
  for (;;) {
    OpenFileblock(fb, name, true, false, false, false);
    // Only a sharing violation is worth another try; any other error would not go away by waiting.
    // The caller reads EngineError and DosError after a false result, so they must still be those
    // of the last open.
    if (EngineOk || DosError != sys::SharingViolation || std::chrono::steady_clock::now() >= until) return EngineOk;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// What can be refused is tested before a destination file is created: the arguments, DEST's
// directory and names, the source, files already there, then the shared open. Once the open
// succeeds, both outcomes pass through CloseFileblock before the result is reported.
int RunCopy(const Command& self, const Arguments& args) {
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, {"wait"}, {"force"}, parsed, error)) return UsageError(self, error);
  if (parsed.Help) return PrintCommandHelp(self), ExitOk;
  if (parsed.Operands.size() != 2) return UsageError(self, "copy takes a Fileblock NAME and a DEST name");
  double wait = 0;
  if (auto text = parsed.Last("wait")) {
    auto seconds = ParseDecimal(*text);
    // Both ends are allowed: 0 and 86400 pass, while -1, 86401 and text that is no number are bad
    // usage.
    if (!seconds || *seconds < 0 || *seconds > 86400)
      return UsageError(self, "--wait takes 0..86400 seconds, not \"" + *text + "\"");
    wait = static_cast<double>(*seconds);
  }
  std::string dest(parsed.Operands[1]);
  if (dest.find(';') != std::string::npos)
    return UsageError(self, "DEST is one name (DEST.DAT and DEST.IX are made), not \"" + dest + "\"");
  if (!StartEngine()) return ExitFailure;

  // DEST is named from the directory the tool was started in, before the tool moves to NAME's.
  FileblockFileNames destNames;
  fs::path destPath(dest);
  std::error_code ec;
  // A bare name has an empty parent path, so "." stands in for it. For /backup/KALDACUS the
  // directory is /backup and only KALDACUS goes on to ResolveFileblockNames.
  fs::path destDirectory = fs::absolute(destPath.parent_path().empty() ? fs::path(".") : destPath.parent_path(), ec);
  if (ec || !fs::is_directory(destDirectory, ec)) return Failure(dest, ToolError::Of(InvalidPathName));
  if (!ResolveFileblockNames(destPath.filename().string(), destNames)) return EngineFailure(dest);
  // Messages show DEST's directory as it was typed, while the file calls use the absolute paths
  // below.
  auto shownDest = [&](const std::string& file) {
    return destPath.has_parent_path() ? (destPath.parent_path() / file).string() : file;
  };
  const std::string destData = (destDirectory / destNames.Data).string();
  const std::string destIndex = (destDirectory / destNames.Index).string();

  FileblockLocation where;
  if (!LocateFileblock(parsed.Operands[0], where)) return Failure(where.Given, where.Error);
  const FileblockFileNames& files = where.Files;
  // This compares the files themselves, not the spelling of their paths, so a link to the source
  // is caught too. A destination that does not exist gives false. The test stands apart from the
  // --force test because --force must not let the source be overwritten.
  if (fs::equivalent(files.Data, destData, ec) || fs::equivalent(files.Index, destIndex, ec))
    return Failure(shownDest(destNames.Data) + ": is " + where.Given + "'s own file; copy to another name");
  // A length of 0 or more means the file exists, so an empty file is refused as well. Both names
  // are tested even when NAME turns out to have no indexes, since that is known only after the
  // open.
  if (!parsed.Has("force"))
    for (const std::string* f : {&destData, &destIndex})
      if (FileLengthOf(*f) >= 0)
        return Failure(shownDest(fs::path(*f).filename().string()) +
                       ": exists; copy refuses to replace it (--force replaces it)");

  Fileblock fb = nullptr;
  if (!OpenShared(fb, where.EngineName, wait)) {
    if (DosError == sys::SharingViolation)
      return Failure(where.Given + ": held by another program that writes it; copy takes no copy while it can change" +
                     (wait > 0 ? " (waited " + std::to_string(static_cast<long long>(wait)) + " s)"
                               : std::string(" (--wait SECONDS waits for it)")));
    // NeedsRebuild can also mean a missing index file. Only with that file present is the advice
    // about an unclean close given; otherwise the engine's own message is used.
    if (EngineError == NeedsRebuild && FileLengthOf(files.Index) >= 0)
      return Failure(where.Given + ": " + EngineErrorText() +
                     "; it was not closed cleanly, so a copy would not be sound: rebuild it first");
    return EngineFailure(FailureSubject(where, EngineError));
  }
  // Read while the Fileblock is open; it decides whether an index file is copied, reported and,
  // after a failure, deleted.
  const bool indexed = fb->IndexCount > 0;
  std::string failure = CopyFileThrough(files.Data, destData, where.Shown(files.Data), shownDest(destNames.Data));
  if (failure.empty() && indexed)
    failure = CopyFileThrough(files.Index, destIndex, where.Shown(files.Index), shownDest(destNames.Index));
  // One call serves both files, as they lie in the same directory. Its result is dropped, so a
  // failure here does not undo a finished copy.
  if (failure.empty()) (void)sys::Files().SyncDirectory(destData.c_str());
  // The lock has to span both copies: released between them, a writer could change the index so
  // that it no longer matched the data already copied.
  CloseFileblock(fb);
  if (!failure.empty()) {
    // No half copy is left to be taken for a whole one.
    (void)sys::Files().Delete(destData.c_str());
    // Without indexes this run has written no index file, so none is deleted.
    if (indexed) (void)sys::Files().Delete(destIndex.c_str());
    return Failure(failure + "; no copy was left");
  }
  Out() << "copied " << where.Given << " to " << shownDest(destNames.Data);
  if (indexed) Out() << " and " << shownDest(destNames.Index);
  Out() << "\n";
  return ExitOk;
}

}  // namespace

// The limit of 86400 in the help repeats the test in RunCopy; change both together.
const Command CopyCommand = {
    "copy", "copy NAME DEST [--wait SECONDS] [--force]", "a consistent copy of a Fileblock, even one in use",
    "Copies the Fileblock NAME to DEST (DEST.DAT, and DEST.IX when it has indexes).\n"
    "NAME is opened read-only for the copy, which takes its shared lock: no program\n"
    "can write it while the files are copied, so the copy has a clean header,\n"
    "passes \"fbtool check\" and opens without repair. Other readers may go on.\n"
    "The copy's files are made durable before copy reports success; after a\n"
    "failure none of them is left.\n"
    "\n"
    "A Fileblock that another program has open for writing is refused with a line\n"
    "saying so, unless --wait gives it time to close it. One that was not closed\n"
    "cleanly (the modified mark set) is refused: rebuild it first.\n"
    "\n"
    "  --wait SECONDS   wait up to SECONDS (0..86400) for a writer to close NAME\n"
    "  --force          replace the files of an existing DEST\n"
    "\n"
    "Exits 0 when the copy is made, 1 when it is refused or fails, 2 for bad usage.\n"
    "\n"
    "Example: fbtool copy KALDACUS /backup/KALDACUS --wait 60\n",
    RunCopy};

}  // namespace tamblin::tool
