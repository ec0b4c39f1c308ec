// Runs the built fbtool in the current directory and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tamblin::test {

struct ToolResult {
  int Status = -1;
  std::string Out, Err;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// stdinText, when given, is fed to the tool's standard input.
inline ToolResult RunFbtool(const std::vector<std::string>& args, const std::string* stdinText = nullptr) {
  std::string command = ShellQuote(FBTOOL_PATH);
  for (const auto& a : args) command += " " + ShellQuote(a);
  if (stdinText) {
    std::ofstream("fbtool.stdin", std::ios::binary) << *stdinText;
    command += " < fbtool.stdin";
  } else {
    command += " < /dev/null";
  }
  command += " 2> fbtool.stderr";
  ToolResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.Out.append(buffer, n);
  int status = ::pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err("fbtool.stderr", std::ios::binary);
  result.Err.assign(std::istreambuf_iterator<char>(err), {});
  return result;
}

// Runs fbtool through the shell with `redirect` for its standard output (and `prefix` before
// it, for ulimit and trap); gives its exit status and what it said on stderr.
inline ToolResult RunFbtoolShell(const std::string& prefix, const std::vector<std::string>& args,
                         const std::string& redirect) {
  std::string command = prefix + ShellQuote(FBTOOL_PATH);
  for (const auto& a : args) command += " " + ShellQuote(a);
  command += " < /dev/null " + redirect + " 2> fbtool.stderr";
  ToolResult result;
  int status = std::system(("sh -c " + ShellQuote(command)).c_str());
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err("fbtool.stderr", std::ios::binary);
  result.Err.assign(std::istreambuf_iterator<char>(err), {});
  return result;
}

}  // namespace tamblin::test
