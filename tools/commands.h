// The subcommands of fbtool, one file each.
#pragma once

#include "tools/cli.h"

namespace tamblin::tool {

extern const Command CreateCommand;   // commands_create.cpp
extern const Command InfoCommand;     // commands_info.cpp
extern const Command CheckCommand;    // commands_check.cpp
extern const Command DumpCommand;     // commands_dump.cpp
extern const Command RebuildCommand;  // commands_rebuild.cpp
extern const Command LoadCommand;     // commands_load.cpp
extern const Command CopyCommand;     // commands_copy.cpp
extern const Command ExecCommand;     // commands_exec.cpp

}  // namespace tamblin::tool
