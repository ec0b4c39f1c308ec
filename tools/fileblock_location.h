// Where a Fileblock named on the command line lies. The other parts of a name (the index
// file's, the save file's) are taken relative to the data file's directory. The engine takes
// file names of at most 64 characters: a name with directories goes to the engine as written
// when its files fit, otherwise through a short alias of the data file's directory
// (platform/directory_alias.h), held as long as the location. The working directory never
// changes. The engine's own resolver then decides which files the name stands for.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine_file.h"
#include "platform/directory_alias.h"
#include "tools/tool_error.h"

namespace tamblin::tool {

struct FileblockLocation {
  std::string Given;          // the name as the user wrote it
  std::string Directory;      // the data file's directory as written ("" = the current one)
  std::string EngineName;     // the name as the engine takes it
  FileblockFileNames Files;   // the engine's resolution of EngineName
  ToolError Error;            // why LocateFileblock failed
  // What stands before each part of EngineName: the directory as written or its alias,
  // with a "/"; empty when the name has no directory.
  std::string Reach;
  platform::DirectoryAlias Alias;
  // A file of the Fileblock as seen from the data file's directory ("CUST.DAT").
  std::string Local(const std::string& file) const;
  // A file of the Fileblock as the user would write it: with the directory in front.
  std::string Shown(const std::string& file) const;
};

// Resolves the name from the data file's directory. False with `where.Error` set: 9900 when
// the directory does not exist, when the name has a blank inside a part, or when a file name
// is longer than 64 characters even through the alias.
bool LocateFileblock(std::string_view name, FileblockLocation& where);

// What an engine failure of opening or reading the Fileblock is about, for the error line:
// the data file when it is missing or unreadable, the index file when that is missing,
// otherwise the Fileblock as given.
std::string FailureSubject(const FileblockLocation& where, int code);

}  // namespace tamblin::tool
