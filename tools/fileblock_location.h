// Where a Fileblock named on the command line lies. The engine takes file names of at most
// 64 characters, so a name with directories is worked on from the data file's directory:
// the tool changes into it and hands the engine the rest. The engine's own resolver then
// decides which files the name stands for.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine_file.h"
#include "tools/tool_error.h"

namespace tamblin::tool {

struct FileblockLocation {
  std::string Given;          // the name as the user wrote it
  std::string Directory;      // the data file's directory as written ("" = the current one)
  std::string EngineName;     // the name as the engine sees it from that directory
  FileblockFileNames Files;   // the engine's resolution of EngineName
  ToolError Error;            // why LocateFileblock failed
  // A file of the Fileblock as the user would write it: with the directory in front.
  std::string Shown(const std::string& file) const;
};

// Changes into the data file's directory and resolves the name there. False with
// `where.Error` set: 9900 when the directory does not exist, when the name has a blank
// inside a part, or when a file name is still longer than 64 characters.
bool LocateFileblock(std::string_view name, FileblockLocation& where);

// What an engine failure of opening or reading the Fileblock is about, for the error line:
// the data file when it is missing or unreadable, the index file when that is missing,
// otherwise the Fileblock as given.
std::string FailureSubject(const FileblockLocation& where, int code);

}  // namespace tamblin::tool
