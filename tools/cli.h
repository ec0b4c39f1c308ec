// What every subcommand shares: the table of commands, exit statuses, usage errors, engine
// failures on stderr, and starting the engine with a page-buffer budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tool_error.h"

namespace tamblin::tool {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;  // the engine reported a failure, or check found violations
constexpr int ExitUsage = 2;
constexpr int ExitCannotCheck = 2;  // check: the Fileblock could not be opened or read through

using Arguments = std::vector<std::string_view>;

struct Command {
  const char* Name;
  const char* Synopsis;  // the usage line after "fbtool "
  const char* Summary;   // one line for the command list
  const char* Help;      // the text of "fbtool COMMAND --help" after the usage line
  int (*Run)(const Command& self, const Arguments& args);
};

const std::vector<const Command*>& Commands();

// Prints "fbtool: reason" and the command's usage line on stderr; returns ExitUsage.
int UsageError(const Command& command, const std::string& reason);
void PrintCommandHelp(const Command& command);
// The engine's current error as "CODE MESSAGE", with the system's own words when a system
// call failed, so that a full disk or a permission problem is not read as a damaged file.
std::string EngineErrorText();
// "fbtool: CODE MESSAGE" for the engine's current error; returns ExitFailure.
int EngineFailure();
// "fbtool: SUBJECT: CODE MESSAGE", naming the file or index the error is about.
int EngineFailure(const std::string& subject);
// "fbtool: text" on stderr; returns ExitFailure.
int Failure(const std::string& text);
// "fbtool: SUBJECT: CODE MESSAGE" for a failure the tool found or took over.
int Failure(const std::string& subject, const ToolError& error);

// The page buffer gets about `bytes`: the engine keeps the rest of the free memory free.
constexpr std::int64_t DefaultPageBufferBytes = 500'000;
// netMode: InitEngine's NetMode (0 single user; 1 or 2 lets Fileblocks opened with NetUsed be
// shared with other programs).
bool StartEngine(std::int64_t pageBufferBytes = DefaultPageBufferBytes, std::uint8_t netMode = 0);

// Splits the arguments of a command into options and operands. An option is "--name VALUE"
// or "--name=VALUE" for the names in `valued`, "--name" for those in `flags`; "--" ends the
// options. Fills `error` and answers false on an unknown option or a missing value.
struct ParsedArguments {
  std::vector<std::pair<std::string, std::string>> Options;  // in order, repeats kept
  std::vector<std::string_view> Operands;
  bool Help = false;
  bool Has(std::string_view name) const;
  std::optional<std::string> Last(std::string_view name) const;
};
bool ParseArguments(const Arguments& args, const std::vector<std::string_view>& valued,
                    const std::vector<std::string_view>& flags, ParsedArguments& parsed,
                    std::string& error);

}  // namespace tamblin::tool
