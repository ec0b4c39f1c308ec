#include "tools/fileblock_location.h"

#include <filesystem>
#include <vector>

#include "tamblin.h"

namespace tamblin::tool {

namespace fs = std::filesystem;

namespace {

std::string_view TrimBlanks(std::string_view part) {
  auto from = part.find_first_not_of(' ');
  if (from == std::string_view::npos) return {};
  return part.substr(from, part.find_last_not_of(' ') - from + 1);
}

// The parts of a name joined again, each non-empty one after `reach`.
std::string JoinParts(const std::vector<std::string>& parts, const std::string& reach) {
  std::string name;
  for (std::size_t i = 0; i < parts.size(); ++i)
    name += (i ? ";" : "") + (parts[i].empty() ? std::string() : reach + parts[i]);
  return name;
}

// Makes the parts relative to the data file's directory: the data part its file name, a part
// with directories of its own (written from the current directory) a path from there.
bool PartsFromDirectory(std::vector<std::string>& parts, FileblockLocation& where) {
  fs::path data(parts[0]);
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  fs::path directory = data.parent_path();
  if (ec || !fs::is_directory(directory, ec)) return false;
  where.Directory = directory.string();
  fs::path base = fs::absolute(here / directory).lexically_normal();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    fs::path p(parts[i]);
    if (i == 0) parts[i] = p.filename().string();
    else if (p.has_parent_path())
      parts[i] = (here / p).lexically_normal().lexically_relative(base).string();
  }
  return true;
}

}  // namespace

std::string FileblockLocation::Local(const std::string& file) const {
  return !Reach.empty() && file.compare(0, Reach.size(), Reach) == 0 ? file.substr(Reach.size()) : file;
}

std::string FileblockLocation::Shown(const std::string& file) const {
  return Directory.empty() ? file : (fs::path(Directory) / Local(file)).string();
}

bool LocateFileblock(std::string_view name, FileblockLocation& where) {
  where = FileblockLocation{};
  where.Given = std::string(name);
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    auto semi = name.find(';', start);
    parts.emplace_back(TrimBlanks(name.substr(start, semi == std::string_view::npos ? semi : semi - start)));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  // Directories are separated by "/" (and, as the engine takes them, "\").
  for (std::string& p : parts)
    for (char& c : p)
      if (c == '\\') c = '/';
  if (fs::path(parts[0]).has_parent_path()) {
    if (!PartsFromDirectory(parts, where)) {
      where.Error = ToolError::Of(InvalidPathName);  // as the engine answers a name whose directory is missing
      return false;
    }
    // The directory as written, when every file fits the engine's names that way.
    where.Reach = where.Directory + "/";
    where.EngineName = JoinParts(parts, where.Reach);
    if (ResolveFileblockNames(where.EngineName, where.Files)) return true;
    where.Alias = platform::DirectoryAlias(where.Directory);
    if (where.Alias.Name().empty()) {
      where.Error = ToolError::Of(InvalidPathName);
      return false;
    }
    where.Reach = where.Alias.Name() + "/";
  }
  where.EngineName = JoinParts(parts, where.Reach);
  if (ResolveFileblockNames(where.EngineName, where.Files)) return true;
  where.Error = ToolError::FromEngine();
  return false;
}

std::string FailureSubject(const FileblockLocation& where, int code) {
  std::error_code ec;
  bool dataThere = fs::exists(where.Files.Data, ec);
  if (code == 9903 || code == 10070 || code == 10060) {
    if (!dataThere || code != 9903) return where.Shown(where.Files.Data);
    return where.Shown(where.Files.Dialog);
  }
  if (code == 10010 && dataThere && !fs::exists(where.Files.Index, ec))
    return where.Shown(where.Files.Index);
  return where.Given;
}

}  // namespace tamblin::tool
