// The bash completion offers every command fbtool has and each command's options as its
// --help names them; the man page holds every command's help.
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

// What the completion offers for the words of a command line (the last one being completed).
std::set<std::string> Completions(const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& w : words) array += " " + ShellQuote(w);
  std::string script = "source " + ShellQuote(FBTOOL_COMPLETION) + "; COMP_WORDS=(fbtool" + array +
                       "); COMP_CWORD=" + std::to_string(words.size()) +
                       "; _fbtool; printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::string command = "bash -c " + ShellQuote(script);
  std::set<std::string> offered;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return offered;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty()) offered.insert(s);
  }
  ::pclose(pipe);
  return offered;
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  std::istringstream help(RunFbtool({"--help"}).Out);
  bool inList = false;
  for (std::string line; std::getline(help, line);) {
    if (line == "commands:") inList = true;
    else if (inList && line.empty()) break;
    else if (inList) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

TEST_F(EngineTest, CompletionOffersEveryCommandAndItsOptions) {
  std::vector<std::string> names = CommandNames();
  ASSERT_GE(names.size(), 8u);
  std::set<std::string> commands = Completions({""});
  for (const std::string& name : names) {
    EXPECT_TRUE(commands.count(name)) << name;
    // Every option the command's usage line names is offered after "--".
    std::string help = RunFbtool({name, "--help"}).Out;
    help = help.substr(0, help.find('\n'));
    std::set<std::string> options = Completions({name, "--"});
    std::regex option(R"((?:^|[\s\[])(--[a-z][a-z-]*))");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
      std::string o = (*it)[1].str();
      if (o == "--version") continue;
      EXPECT_TRUE(options.count(o)) << name << " " << o;
    }
  }
  // Fileblock names: the data files without their extension.
  MakeKeyedFileblock("CUST", 1);
  EXPECT_EQ(Completions({"check", "CU"}), std::set<std::string>{"CUST"});
  EXPECT_EQ(Completions({"dump", "CUST", "--format", ""}), (std::set<std::string>{"list", "csv", "json"}));
}

TEST_F(EngineTest, ManPageHoldsEveryCommandsHelp) {
  std::string path = FBTOOL_MAN_PAGE;
  if (path.empty()) GTEST_SKIP() << "help2man was not found: no man page was made";
  std::ifstream in(path);
  std::string page((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(page.empty()) << path;
  for (const std::string& name : CommandNames()) {
    EXPECT_NE(page.find(".SS \"" + name + "\""), std::string::npos) << name;
    EXPECT_NE(page.find("usage: fbtool " + name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tamblin::test
