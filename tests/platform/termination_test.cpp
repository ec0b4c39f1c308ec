// The reset chain: procedures added once run, in the order they were added, at every run.
#include <gtest/gtest.h>

#include <string>

#include "platform/termination.h"

namespace tamblin::platform {
namespace {

std::string gTrace;
void First() { gTrace += "1"; }
void Second() { gTrace += "2"; }

TEST(ResetChainTest, RunsEveryProcedureInOrderAtEveryRun) {
  AddResetProc(First);
  AddResetProc(Second);
  gTrace.clear();
  RunResetChain();
  RunResetChain();
  EXPECT_EQ(gTrace, "1212");
}

}  // namespace
}  // namespace tamblin::platform
