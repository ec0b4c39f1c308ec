// fbtool beside another program that has the Fileblock open: create --force and an exec
// MakeFileblock leave its files alone.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

// Forks a child that holds the Fileblock open while the parent tries to replace it, once through
// create --force and once through an exec script. Two pipes set the order: the child reports on
// ready once its open is done, then waits on release until the parent has compared the files.
TEST_F(EngineTest, AFileblockOpenInAnotherProgramIsNotReplaced) {
  ASSERT_EQ(RunFbtool({"create", "HELD", "--record-length", "40", "--index", "5"}).Status, 0);
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  if (child == 0) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, "HELD", false, false, false, false);
    char ok = EngineOk ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char any;
    (void)!::read(release[0], &any, 1);
    CloseFileblock(fb);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  // Read after the child's open, so that only what fbtool does can make a difference.
  std::vector<std::uint8_t> data = ReadBytes("HELD.DAT"), index = ReadBytes("HELD.IX");
  // Length 60 instead of 40, so a replacement would show in the bytes.
  ToolResult create = RunFbtool({"create", "HELD", "--record-length", "60", "--force"});
  EXPECT_EQ(create.Status, 1);
  EXPECT_NE(create.Err.find("10140"), std::string::npos) << create.Err;
  std::string script = "MakeFileblock HELD 60 5\n";
  ToolResult exec = RunFbtool({"exec", "-"}, &script);
  EXPECT_EQ(exec.Status, 1);
  EXPECT_EQ(exec.Out.rfind("error 10140", 0), 0u) << exec.Out;
  EXPECT_EQ(ReadBytes("HELD.DAT"), data);
  EXPECT_EQ(ReadBytes("HELD.IX"), index);
  (void)!::write(release[1], "g", 1);
  // Waiting for the child's exit makes sure its close is done before the last create, which must
  // now succeed.
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_EQ(RunFbtool({"create", "HELD", "--record-length", "60", "--force"}).Status, 0)
      << "once the other program has closed it";
}

}  // namespace
}  // namespace tamblin::test
