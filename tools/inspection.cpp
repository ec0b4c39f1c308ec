/*
 * Judges a Fileblock's header figures against its file sizes, reads its free chain, and holds one
 * Fileblock open for inspection. Open fills facts_ first, since the choice between opening the
 * files in place and handing over to OpenCopy rests on them. Failures of either way end in error_.
 * Close undoes the work in reverse, the handle before the directory, and the destructor calls it.
 * ReviewHeaders works from the facts alone, while ReadFreeChain needs an open handle besides.
 */
#include "tools/inspection.h"

#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "platform/file_services.h"
#include "platform/file_updates.h"
#include "platform/temporary_directory.h"
#include "tools/cli.h"
#include "tools/free_chain.h"

namespace tamblin::tool {

namespace fs = std::filesystem;

HeaderReview ReviewHeaders(const FileblockFacts& f, const FileblockLocation& where) {
  HeaderReview r;
  auto note = [&](const std::string& line) { r.Findings.push_back(line); };
  const std::string data = "data file " + where.Local(f.Files.Data) + ": ";
  // Figures out of range end the review here, because the size sums below would mean nothing with
  // them. A negative DataSize skips the size tests.
  if (f.RecordLength < MinRecordLength || f.RecordLength > 65535 || f.IndexCount > MaxIndexes ||
      f.Slots < 0 || f.FreeSlots < 0 || f.FreeSlots > f.Slots ||
      (f.DataSize >= 0 && f.RecordLength > f.DataSize)) {
    r.NotAFileblock = true;
    note(data + "not a Fileblock data file: its header gives a record length of " +
         std::to_string(f.RecordLength) + ", " + std::to_string(f.IndexCount) + " indexes, " +
         std::to_string(f.Slots) + " slots and " + std::to_string(f.FreeSlots) + " free ones in a file of " +
         std::to_string(f.DataSize) + " bytes");
    return r;
  }
  // Records count from 1, so the file also holds a slot 0, hence the + 1: 9 slots of 100 bytes
  // need 1000. The product is taken in 64 bits because it can pass 32.
  const std::int64_t length = f.RecordLength, need = (std::int64_t{f.Slots} + 1) * length;
  // With 9 slots of 100 bytes, 950 bytes are noted as too few, 1050 pass without a note and 1150
  // are noted as uneven: a remainder counts only once a whole slot lies beyond the need.
  if (f.DataSize >= 0 && f.DataSize < need)
    note(data + std::to_string(f.DataSize) + " bytes, but the header's " + std::to_string(f.Slots) +
         " slots of " + std::to_string(length) + " bytes need " + std::to_string(need) +
         " (cut short, or a header of another record length; open reports 10010)");
  else if (f.DataSize >= 0 && f.DataSize % length != 0 && f.DataSize >= need + length)
    note(data + std::to_string(f.DataSize) + " bytes is no whole number of " + std::to_string(length) +
         "-byte slots (a header of another record length?; open reports 10010)");
  if (f.IndexCount == 0 && f.IndexSize > 0)
    note("index file " + where.Local(f.Files.Index) + ": " + std::to_string(f.IndexSize) +
         " bytes, but the data header says there are no indexes, so they are ignored");
  if (FileLengthOf(f.Files.Save) >= 0)
    note("save file " + where.Local(f.Files.Save) + ": left by an interrupted rebuild and holding the old data; "
         "\"fbtool rebuild --resume\" finishes that rebuild from it");
  return r;
}

bool ReadFreeChain(Fileblock fb, const FileblockFacts& facts, std::vector<std::int32_t>& chain, ToolError& error) {
  std::vector<std::uint8_t> slot(static_cast<std::size_t>(facts.RecordLength));
  ChainEnd end = ChainEnd::Complete;
  chain = WalkFreeChain(facts.FreeHead, facts.Slots, [&](std::int32_t p, std::int32_t& link) {
    GetRecord(fb, p, slot.data());
    // The first four bytes of a free record lead to the next one.
    link = Get32(slot.data());
    return static_cast<bool>(EngineOk);
  }, end);
  // A failed read keeps the engine's own code; the other broken endings share one code.
  if (end == ChainEnd::ReadFailed) return error = ToolError::FromEngine(), false;
  if (end != ChainEnd::Complete) return error = ToolError::Of(ConsistencyEndangered), false;
  return true;
}

Inspection::~Inspection() { Close(); }

bool Inspection::Open(std::string_view name) {
  int code = 0;
  if (!ReadFileblockFacts(name, facts_, code)) {
    error_ = ToolError::Of(static_cast<std::int16_t>(code));
    return false;
  }
  bool copy = facts_.ModifiedMark != 0 || facts_.Dialog == DialogState::JournalPending;
  if (copy) return OpenCopy();
  OpenFileblock(fb_, name, true, true, false, false);
  if (!EngineOk) error_ = ToolError::FromEngine();
  return EngineOk;
}

bool Inspection::OpenCopy() {
  // Kept in the member before anything is copied, so that Close also removes the directory of a
  // copy that failed halfway.
  copyDir_ = platform::MakeTemporaryDirectory((fs::temp_directory_path() / "fbtool-XXXXXX").string());
  if (copyDir_.empty()) {
    error_ = ToolError::Of(UndefinedAccessError);
    return false;
  }
  fs::path base = copyDir_ / "COPY";
  std::error_code ec;
  fs::copy_file(facts_.Files.Data, base.string() + ".DAT", ec);
  // The test of ec comes first because a second copy that succeeds would clear the first one's
  // error.
  if (!ec && facts_.IndexCount > 0 && facts_.IndexSize >= 0)
    fs::copy_file(facts_.Files.Index, base.string() + ".IX", ec);
  const std::uint8_t clear[1] = {DataHeader::ModifiedMarkClear};
  // The mark has to be cleared before the open below, which would otherwise meet the same mark
  // that made the copy necessary.
  if (ec || platform::OverwriteInFile(base.string() + ".DAT", DataHeader::ModifiedMarkAt, clear) != platform::NoError) {
    error_ = ToolError::Of(UndefinedAccessError);
    return false;
  }
  OpenFileblock(fb_, base.string(), true, true, false, false);
  if (!EngineOk) error_ = ToolError::FromEngine();
  return EngineOk;
}

void Inspection::Close() {
  if (fb_) {
    // The status of the caller's last call outlives the close.
    SavedStatus status;
    SaveStatus(status);
    CloseFileblock(fb_);
    RestoreStatus(status);
  }
  // Removed only after the close, while nothing holds the files open any more. The error code is
  // dropped, and the cleared path makes a second call pass over this step.
  if (!copyDir_.empty()) {
    std::error_code ec;
    fs::remove_all(copyDir_, ec);
    copyDir_.clear();
  }
}

}  // namespace tamblin::tool
