#include "tools/inspection.h"

#include <cstdlib>
#include <fstream>

#include "engine/data_header.h"

namespace tamblin::tool {

namespace fs = std::filesystem;

Inspection::~Inspection() { Close(); }

bool Inspection::Open(std::string_view name) {
  int code = 0;
  if (!ReadFileblockFacts(name, facts_, code)) {
    SetError(static_cast<std::int16_t>(code));
    return false;
  }
  bool copy = facts_.ModifiedMark != 0 || facts_.Dialog == DialogState::JournalPending;
  if (copy) return OpenCopy();
  OpenFileblock(fb_, name, true, true, false, false);
  return EngineOk;
}

bool Inspection::OpenCopy() {
  std::string pattern = (fs::temp_directory_path() / "fbtool-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    SetError(10140);
    return false;
  }
  copyDir_ = pattern;
  fs::path base = copyDir_ / "COPY";
  std::error_code ec;
  fs::copy_file(facts_.Files.Data, base.string() + ".DAT", ec);
  if (!ec && facts_.IndexCount > 0 && facts_.IndexSize >= 0)
    fs::copy_file(facts_.Files.Index, base.string() + ".IX", ec);
  if (ec) {
    SetError(10140);
    return false;
  }
  {
    std::fstream data(base.string() + ".DAT", std::ios::binary | std::ios::in | std::ios::out);
    data.seekp(ModifiedMarkOffset);
    data.put(0);
    if (!data) {
      SetError(10140);
      return false;
    }
  }
  OpenFileblock(fb_, base.string(), true, true, false, false);
  return EngineOk;
}

void Inspection::Close() {
  if (fb_) {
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
