#include "tools/inspection.h"

#include <cstdlib>
#include <fstream>
#include <set>

#include "engine/data_header.h"
#include "platform/file_services.h"
#include "tools/cli.h"

namespace tamblin::tool {

namespace fs = std::filesystem;

HeaderReview ReviewHeaders(const FileblockFacts& f) {
  HeaderReview r;
  auto note = [&](const std::string& line) { r.Findings.push_back(line); };
  const std::string data = "data file " + f.Files.Data + ": ";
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
  const std::int64_t length = f.RecordLength, need = (std::int64_t{f.Slots} + 1) * length;
  if (f.DataSize >= 0 && f.DataSize < need)
    note(data + std::to_string(f.DataSize) + " bytes, but the header's " + std::to_string(f.Slots) +
         " slots of " + std::to_string(length) + " bytes need " + std::to_string(need) +
         " (cut short, or a header of another record length; open reports 10010)");
  else if (f.DataSize >= 0 && f.DataSize % length != 0 && f.DataSize >= need + length)
    note(data + std::to_string(f.DataSize) + " bytes is no whole number of " + std::to_string(length) +
         "-byte slots (a header of another record length?; open reports 10010)");
  if (f.IndexCount == 0 && f.IndexSize > 0)
    note("index file " + f.Files.Index + ": " + std::to_string(f.IndexSize) +
         " bytes, but the data header says there are no indexes, so they are ignored");
  if (FileLengthOf(f.Files.Save) >= 0)
    note("save file " + f.Files.Save + ": left by an interrupted rebuild and holding the old data; "
         "\"fbtool rebuild --resume\" finishes that rebuild from it");
  return r;
}

// The free chain from its head, read through the records' FreeLinks; false with `error` set
// when it leaves 1..slots or comes round to a slot again.
bool ReadFreeChain(Fileblock fb, const FileblockFacts& facts, std::vector<std::int32_t>& chain, ToolError& error) {
  std::vector<std::uint8_t> slot(static_cast<std::size_t>(facts.RecordLength));
  std::set<std::int32_t> seen;
  for (std::int32_t p = facts.FreeHead; p != -1;) {
    if (p < 1 || p > facts.Slots || !seen.insert(p).second) return error = ToolError::Of(ConsistencyEndangered), false;
    GetRecord(fb, p, slot.data());
    if (!EngineOk) return error = ToolError::FromEngine(), false;
    chain.push_back(p);
    p = static_cast<std::int32_t>(std::uint32_t{slot[0]} | std::uint32_t{slot[1]} << 8 | std::uint32_t{slot[2]} << 16 |
                                  std::uint32_t{slot[3]} << 24);
  }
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
  std::string pattern = (fs::temp_directory_path() / "fbtool-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    error_ = ToolError::Of(UndefinedAccessError);
    return false;
  }
  copyDir_ = pattern;
  fs::path base = copyDir_ / "COPY";
  std::error_code ec;
  fs::copy_file(facts_.Files.Data, base.string() + ".DAT", ec);
  if (!ec && facts_.IndexCount > 0 && facts_.IndexSize >= 0)
    fs::copy_file(facts_.Files.Index, base.string() + ".IX", ec);
  if (ec) {
    error_ = ToolError::Of(UndefinedAccessError);
    return false;
  }
  {
    std::fstream data(base.string() + ".DAT", std::ios::binary | std::ios::in | std::ios::out);
    data.seekp(DataHeader::ModifiedMarkAt);
    data.put(DataHeader::ModifiedMarkClear);
    if (!data) {
      error_ = ToolError::Of(UndefinedAccessError);
      return false;
    }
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
  if (!copyDir_.empty()) {
    std::error_code ec;
    fs::remove_all(copyDir_, ec);
    copyDir_.clear();
  }
}

}  // namespace tamblin::tool
