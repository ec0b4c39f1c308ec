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

// The first demo adds customer 10001, and the second one's list shows it.
void ShareOneCustomer(DemoProcess& a, DemoProcess& b) {
  NewCustomer(a, "10001", "SMITH");
  b.Run("refresh 1");
  ASSERT_EQ(Names(b.Rows()), Strings{"10001 SMITH, ANN"});
}

TEST_F(SharedDemos, AnEditInOneDemoShowsInTheOthersListAtItsNextRefresh) {
  DemoProcess& a = StartDemo(MsNetShare, "yy");
  EXPECT_EQ(started_, (Strings{"mode-dialog",
                               "box\tUser Question\tCustomer data file does not exist. Create?",
                               "box\tUser Question\tOrder data file does not exist. Create?"}));
  DemoProcess& b = StartDemo(Novell, "", true);
  EXPECT_EQ(started_, Strings{"mode-dialog"});  // the files are there: nothing is asked
  EXPECT_TRUE(b.Rows().empty());

  EXPECT_EQ(Boxes(NewCustomer(a, "10001", "SMITH")), Strings{});
  EXPECT_EQ(Boxes(NewCustomer(a, "10002", "MILLER")), Strings{});
  b.Run("wait-tick");
  EXPECT_EQ(Names(b.Rows()), (Strings{"10001 SMITH, ANN", "10002 MILLER, ANN"}));

  // The edit, of the customer added last (current in the first demo).
  a.Run("fill\t101=JONES");
  EXPECT_EQ(Boxes(a.Run(Command(demo::CmEditCustomer))), Strings{});
  const Strings edited{"10001 SMITH, ANN", "10002 JONES, ANN"};
  EXPECT_EQ(Names(a.Rows()), edited);
  b.Run("wait-tick");
  EXPECT_EQ(Names(b.Rows()), edited);
  // What the list shows is what a full repaint paints: the refresh repainted the row.
  EXPECT_EQ(b.Run("painted"), (Strings{"painted\tOrder Information\tyes",
                                       "painted\tCustomer Information\tyes"}));
  b.Run("screenshot\t" + (dir_ / "screen.png").string());

  // Each program has its own task number.
  Strings statusA = Boxes(a.Run(Command(demo::CmCustomerStatus)));
  Strings statusB = Boxes(b.Run(Command(demo::CmCustomerStatus)));
  ASSERT_EQ(statusA.size(), 1u);
  ASSERT_EQ(statusB.size(), 1u);
  EXPECT_EQ(statusA[0].rfind("Status: Records : 2    Task : ", 0), 0u) << statusA[0];
  EXPECT_EQ(statusB[0].rfind("Status: Records : 2    Task : ", 0), 0u) << statusB[0];
  EXPECT_NE(statusA[0], statusB[0]);

  // Where the pictures of the two demos side by side are wanted, keep one.
  if (const char* out = std::getenv("TAMBLIN_SCREENSHOTS"); out != nullptr && *out != 0)
    std::filesystem::copy_file(dir_ / "screen.png",
                               std::filesystem::path(out) / "demo-shared.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(SharedDemos, EditingTheSameCustomerInBothRefusesTheSecondEdit) {
  DemoProcess& a = StartDemo(MsNetShare, "yy");
  DemoProcess& b = StartDemo(MsNetShare, "", true);
  ShareOneCustomer(a, b);

  // The second demo's user opens the customer, the first changes it meanwhile.
  b.Run("hold");
  EXPECT_EQ(b.Run(Command(demo::CmEditCustomer)), Strings{"dialog\tEdit"});
  a.Run("fill\t101=JONES");
  EXPECT_EQ(Boxes(a.Run(Command(demo::CmEditCustomer))), Strings{});
  EXPECT_EQ(Boxes(b.Run("release\t101=BROWN")),
            (Strings{"User Message: The record has been changed in the meantime.",
                     "Data Base Error: Error updating record"}));

  // The first edit stands, in both lists.
  b.Run("refresh 1");
  EXPECT_EQ(Names(b.Rows()), Strings{"10001 JONES, ANN"});
  EXPECT_EQ(Names(a.Rows()), Strings{"10001 JONES, ANN"});
}

TEST_F(SharedDemos, BriefLocksOfTheOtherDemoAreWaitedOutWithoutAMessage) {
  DemoProcess& a = StartDemo(MsNetShare, "yy");
  DemoProcess& b = StartDemo(MsNetShare, "", true);
  Strings made = a.Run(Command(demo::CmRandomData));
  ASSERT_EQ(Boxes(made).size(), 1u);
  b.Run("refresh 1");
  ASSERT_EQ(b.Rows().size(), 10u);

  // The first holds the customers' lock three times for a second (longer than one attempt
  // at the read lock waits, shorter than the attempts together), while the second refreshes
  // its lists all the time.
  a.Send("blink 3 1000 100");
  Strings seen = b.Run("refresh-for 4000");
  EXPECT_EQ(Boxes(seen), Strings{});
  EXPECT_EQ(a.Reply(), Strings{});  // every lock was taken
  EXPECT_EQ(b.Rows().size(), 10u);
}

TEST_F(SharedDemos, ALockHeldByTheOtherDemoEndsTheProgramWithThatLocksText) {
  DemoProcess& a = StartDemo(MsNetShare, "yy");
  DemoProcess& b = StartDemo(MsNetShare, "", true);
  ShareOneCustomer(a, b);
  ASSERT_EQ(a.Run("lock"), Strings{"engine\t0"});
  b.Run("answer y");
  b.Send("refresh 1");
  Strings said = b.RestUntilEnd();
  EXPECT_EQ(b.Wait(), 1);
  Strings boxes = Boxes(said);
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(said);
  EXPECT_EQ(boxes[0], "User Question: Abort program?");
  EXPECT_EQ(boxes[1].rfind("Data Base Error: Fileblock readlock attempt failed", 0), 0u)
      << boxes[1];
  // The first goes on.
  EXPECT_EQ(a.Run("unlock"), Strings{"engine\t0"});
  EXPECT_EQ(Names(a.Rows()), Strings{"10001 SMITH, ANN"});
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
