#include <string>

#include "fileblock_state.h"

namespace tamblin::cxx::detail {

namespace {
// The longest extension the engine puts on a Fileblock's files: ".DAT", ".DIA".
constexpr std::size_t ExtensionRoom = 4;
}  // namespace

Status EngineName(const std::filesystem::path& path, std::string& name, platform::DirectoryAlias& alias) {
  std::string given = path.string();
  // A ";" would split the name into a data and an index name.
  if (given.empty() || given.find(';') != std::string::npos) return Status(InvalidPathName);
  if (given.size() + ExtensionRoom <= MaxFileName) {
    name = given;
    return Status();
  }
  std::string base = path.filename().string();
  std::filesystem::path directory = path.parent_path();
  if (base.empty() || base == "." || base == "..") return Status(InvalidPathName);
  platform::DirectoryAlias reach(directory.empty() ? std::string(".") : directory.string());
  if (reach.Name().empty()) return Status(InvalidPathName);  // as the engine answers a missing path
  std::string aliased = reach.Name() + "/" + base;
  if (aliased.size() + ExtensionRoom > MaxFileName) return Status(InvalidPathName);
  name = std::move(aliased);
  alias = std::move(reach);
  return Status();
}

}  // namespace tamblin::cxx::detail
