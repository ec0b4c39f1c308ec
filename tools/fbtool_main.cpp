// fbtool: a command-line tool over the engine for inspecting, checking, dumping, rebuilding
// and scripting Fileblocks.
#include <iostream>

#include "platform/termination.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace tamblin::tool {

// The table is built on the first call and shared by the help listing and both name lookups, so
// its order is the order of the help and a new command needs only an entry here. Names must stay
// within 10 characters, the width PrintToolHelp pads to.
const std::vector<const Command*>& Commands() {
  static const std::vector<const Command*> commands = {&CreateCommand, &InfoCommand, &CheckCommand,
                                                       &DumpCommand, &LoadCommand, &CopyCommand, &RebuildCommand, &ExecCommand};
  return commands;
}

namespace {

void PrintToolHelp(std::ostream& out) {
  out << "fbtool - create, look into, check, dump, load, copy, rebuild and script Fileblocks\n"
         "\n"
         "usage: fbtool COMMAND [ARGUMENTS]\n"
         "       fbtool COMMAND --help\n"
         "       fbtool --version\n"
         "\n"
         "commands:\n";
  for (const Command* c : Commands()) {
    std::string name = c->Name;
    // A name of 4 characters gets 6 blanks, so every summary starts 12 characters in. The
    // subtraction is unsigned: a name longer than 10 would wrap to a huge count and the string
    // constructor would throw.
    out << "  " << name << std::string(10 - name.size(), ' ') << c->Summary << "\n";
  }
  out << "\n"
         "NAME is a Fileblock name as the engine takes it: data[;index]. A Fileblock is\n"
         "a data file (.DAT) of fixed-length records, an index file (.IX) holding its\n"
         "B-tree indexes, and while used in save mode a dialog file (.DIA) holding the\n"
         "journal. The extensions are forced: KALDACUS names KALDACUS.DAT, KALDACUS.IX\n"
         "and KALDACUS.DIA; with data;index the index file takes the second name.\n"
         "Blanks at the ends of NAME and around \";\" are dropped; a name with a blank\n"
         "inside is refused (9900 Invalid path name).\n"
         "\n"
         "NAME may lie in any directory; an index part without a directory of its own\n"
         "lies beside the data file. The engine takes file names of at most 64\n"
         "characters: a longer path reaches it through a short alias of the data\n"
         "file's directory (/proc/self/fd/N/, about 17 characters), so each file name\n"
         "as seen from there (with its extension, and the index file's path relative\n"
         "to that directory) must fit in 64 characters with the alias; a longer one\n"
         "is refused with 9900 Invalid path name, as the engine refuses it in exec\n"
         "scripts.\n"
         "\n"
         "Exit status: 0 success; 1 the engine reported a failure, or check found\n"
         "damage, or a script line failed, or standard output could not be written\n"
         "whole (a full disk); 2 bad usage, or a Fileblock that check cannot open.\n"
         "Failures are reported on stderr in one line naming the file:\n"
         "\"fbtool: FILE: CODE MESSAGE\", with the engine's code and message.\n"
         "\n"
         "Every command starts the engine with a page buffer of about 500,000 bytes.\n";
}

}  // namespace

}  // namespace tamblin::tool

namespace {

// Takes the arguments without the program name and returns the exit status. The words for version
// and help are tested before the command table, so a command of the same name would not be
// reached. Complaints go to stderr; the version and the help go to Out(), whose outcome main
// settles through FinishOutput.
int Dispatch(const tamblin::tool::Arguments& args) {
  using namespace tamblin::tool;
  if (args.empty()) {
    std::cerr << "fbtool: no command given\n"
                 "usage: fbtool COMMAND [ARGUMENTS]   (try 'fbtool --help')\n";
    return ExitUsage;
  }
  if (args[0] == "--version") {
    Out() << "fbtool " << TAMBLIN_VERSION << "\n";
    return ExitOk;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // With a known command after it, help prints that command's own text; an unknown one falls
    // through to the general help and still counts as success.
    if (args.size() > 1) {
      for (const Command* c : Commands())
        if (args[1] == c->Name) return PrintCommandHelp(*c), ExitOk;
    }
    PrintToolHelp(Out());
    return ExitOk;
  }
  // The command receives its own table entry and the arguments after its name. Skipping one is
  // valid because an empty list has returned above.
  for (const Command* c : Commands())
    if (args[0] == c->Name) return c->Run(*c, Arguments(args.begin() + 1, args.end()));
  std::cerr << "fbtool: unknown command \"" << args[0] << "\"\n"
            << "usage: fbtool COMMAND [ARGUMENTS]   (try 'fbtool --help')\n";
  return ExitUsage;
}

}  // namespace

// The order matters: the command's status is taken first, then the termination procedures run, and
// FinishOutput comes last because it may turn a success into a failure.
int main(int argc, char** argv) {
  int status = Dispatch(tamblin::tool::Arguments(argv + 1, argv + argc));
  // The termination procedures (the engine's closes every Fileblock still open) run here,
  // while the platform's services still exist, rather than after static destruction.
  tamblin::platform::RunTerminationChain();
  // A listing cut short by a full disk is a failure, however well the command went.
  return tamblin::tool::FinishOutput(status);
}
