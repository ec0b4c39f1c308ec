/*
 * Carries out the steps the subcommands share: splitting arguments, starting the engine and
 * reporting failures. The failure helpers all end in the one-text Failure, which writes the line
 * to stderr and returns the exit status, so a command can return the call directly. Usage errors
 * go their own way, with a different status and a pointer to the help.
 */
#include "tools/cli.h"

#include <cstdio>
#include <iostream>

#include "platform/heap.h"
#include "tamblin.h"
#include "tools/output.h"

namespace tamblin::tool {

int UsageError(const Command& command, const std::string& reason) {
  std::cerr << "fbtool: " << reason << "\n"
            << "usage: fbtool " << command.Synopsis << "\n"
            << "Try 'fbtool " << command.Name << " --help' for more.\n";
  return ExitUsage;
}

void PrintCommandHelp(const Command& command) {
  Out() << "usage: fbtool " << command.Synopsis << "\n\n" << command.Help;
}

std::string EngineErrorText() { return ToolError::FromEngine().Text(); }

// The engine's code and text come with the system's own words when a system call failed, so
// that a full disk or a permission problem is not read as a damaged file.
int EngineFailure() { return Failure(ToolError::FromEngine().Text()); }

int EngineFailure(const std::string& subject) { return Failure(subject, ToolError::FromEngine()); }

int Failure(const std::string& subject, const ToolError& error) { return Failure(subject + ": " + error.Text()); }

int Failure(const std::string& text) {
  std::cerr << "fbtool: " << text << "\n";
  return ExitFailure;
}

bool StartEngine(std::int64_t pageBufferBytes, std::uint8_t netMode) {
  auto free = static_cast<std::int64_t>(platform::HeapFree());
  // InitEngine is told how much memory to leave free, not how much to use. With 2,000,000 bytes
  // free and a budget of 500,000, keep is 1,500,000; when the budget covers all that is free, keep
  // is 0.
  std::int64_t keep = free > pageBufferBytes ? free - pageBufferBytes : 0;
  // The parameter is 32 bits wide, so a larger amount must be capped before the cast.
  if (keep > INT32_MAX) keep = INT32_MAX;
  InitEngine(netMode, static_cast<std::int32_t>(keep), 0);
  if (!EngineOk) {
    // The error is already printed here; a caller that gets false only has to return a failing
    // status.
    EngineFailure();
    return false;
  }
  return true;
}

bool ParsedArguments::Has(std::string_view name) const {
  for (const auto& [n, v] : Options)
    if (n == name) return true;
  return false;
}

std::optional<std::string> ParsedArguments::Last(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& [n, v] : Options)
    if (n == name) value = v;
  return value;
}

// Appends to `parsed` without clearing it. Operands are views into the caller's argument text,
// which must outlive them, while options are copied.
bool ParseArguments(const Arguments& args, const std::vector<std::string_view>& valued,
                    const std::vector<std::string_view>& flags, ParsedArguments& parsed,
                    std::string& error) {
  auto among = [](const std::vector<std::string_view>& list, std::string_view name) {
    for (auto n : list)
      if (n == name) return true;
    return false;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    // A lone "-" is an operand, which lets exec take it as stdin.
    if (optionsEnded || a.size() < 2 || a[0] != '-' ) {
      parsed.Operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      parsed.Help = true;
      continue;
    }
    if (a.substr(0, 2) != "--") {
      error = "unknown option " + std::string(a);
      return false;
    }
    std::string_view name = a.substr(2);
    std::optional<std::string_view> value;
    // Splits at the first '=' only: "--index=5=4:5" gives the name "index" and the value "5=4:5".
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // A flag written with "=value" fails this test and, unless also in `valued`, is refused as
    // unknown.
    if (among(flags, name) && !value) {
      parsed.Options.emplace_back(std::string(name), std::string());
    } else if (among(valued, name)) {
      if (!value) {
        if (i + 1 == args.size()) {
          error = "option --" + std::string(name) + " needs a value";
          return false;
        }
        // The next argument is taken whatever it looks like, even if it starts with '-'.
        value = args[++i];
      }
      parsed.Options.emplace_back(std::string(name), std::string(*value));
    } else {
      error = "unknown option --" + std::string(name);
      return false;
    }
  }
  return true;
}

}  // namespace tamblin::tool
