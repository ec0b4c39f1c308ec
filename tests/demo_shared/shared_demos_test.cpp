// Two demos on one folder at the same time, as two programs: in a network mode each sees the
// other's changes at its next refresh, an edit of a customer the other changed meanwhile is
// refused, brief locks of the other are waited out, and a lock that stays names itself when
// the program ends; in single-user mode the second demo is kept out.
#include <cstdlib>

#include "demo/resources.h"
#include "engine/types.h"
#include "shared_demos_fixture.h"

namespace tamblin::test {
namespace {

using Strings = std::vector<std::string>;

std::string Command(int command) { return "command " + std::to_string(command); }

// The number and name columns of a customer row.
std::string NameOf(const std::string& row) {
  std::string name = row.substr(0, 36);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}
Strings Names(const Strings& rows) {
  Strings names;
  for (const std::string& row : rows) names.push_back(NameOf(row));
  return names;
}

// Adds a customer through the "New" dialog.
Strings NewCustomer(DemoProcess& demo, const std::string& number, const std::string& last) {
  demo.Run("fill\t100=" + number + "\t101=" + last + "\t102=ANN");
  return demo.Run(Command(demo::CmNewCustomer));
}

TEST_F(SharedDemos, InSingleUserModeTheSecondDemoIsKeptOut) {
  DemoProcess& a = StartDemo(SingleUser, "yy");
  NewCustomer(a, "10001", "SMITH");
  DemoProcess& b = StartDemo(SingleUser, "", true);
  Strings boxes = Boxes(started_);
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(started_);
  EXPECT_EQ(boxes[0], "Data Base Error: Fileblock could not be initialized.");
  EXPECT_EQ(boxes[1].rfind("Data Base Error: ", 0), 0u);
  EXPECT_EQ(b.Wait(), 1);
  EXPECT_EQ(Names(a.Rows()), Strings{"10001 SMITH, ANN"});
}

}  // namespace
}  // namespace tamblin::test
