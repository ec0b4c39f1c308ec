// The demo's customer and order Fileblocks: opening (create, rebuild), and the guarded add,
// update, delete and search with the user's answers taken from a script.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "demo/customer_order_files.h"
#include "platform/fault_files.h"
#include "support/test_support.h"
#include "tests/demo/scripted_user_interface.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using namespace tamblin::demo;
using platform::FaultFiles;
using platform::FileCall;
using Entries = std::vector<std::pair<std::string, RecordRef>>;

// The one box UpdateCustomer is expected to show when the stored record is no longer byte for byte
// the caller's old copy.
const ShownBox ChangedMeanwhile = {"The record has been changed in the meantime.", "User Message",
                                   0x2000};

// The demo's functions work on global buffers and Fileblock handles, so the fixture resets these
// before every test and closes what is still open after it.
class DemoFilesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CustomerBuffer = {};
    OrderBuffer = {};
    CustomerFileblock = OrderFileblock = nullptr;
  }
  void TearDown() override {
    // A test may end with its local FaultFiles still set, as UnchangedUpdateTouchesNoFile does.
    // That object is gone by now, so the services are reset before the closes below need them.
    platform::SetFileServices(nullptr);
    if (CustomerFileblock) CloseFileblock(CustomerFileblock);
    if (OrderFileblock) CloseFileblock(OrderFileblock);
    CustomerFileblock = OrderFileblock = nullptr;
    EngineTest::TearDown();
  }

  // Takes the Yes for the creation question and then forgets its box, so that a test compares
  // user.shown with its own boxes only. A failed ASSERT here leaves just this helper; the calling
  // test runs on.
  void OpenNewCustomerFile() {
    user.Answer({true});
    ASSERT_TRUE(OpenCustomerFile()) << EngineError;
    user.shown.clear();
  }

  // Clears the whole buffer first, because SetField leaves old bytes behind the new terminator and
  // the update check compares those too.
  static void Fill(const std::string& number, const std::string& lastName = "Smith") {
    CustomerBuffer = {};
    SetField(CustomerBuffer.CustomerNo, number);
    SetField(CustomerBuffer.LastName, lastName);
  }

  // Leaves the added record in CustomerBuffer; callers copy it from there as the `old` of a later
  // update.
  RecordRef Add(const std::string& number, const std::string& lastName = "Smith") {
    Fill(number, lastName);
    RecordRef ref = 0;
    KeyString key;
    EXPECT_TRUE(AddCustomer(ref, key)) << EngineError;
    return ref;
  }

  // Reads by record number, past the index, so it shows what the data file holds even if a key is
  // wrong.
  CustomerRecord Stored(RecordRef ref) {
    CustomerRecord r{};
    GetRecord(CustomerFileblock, ref, &r);
    EXPECT_TRUE(EngineOk) << EngineError;
    return r;
  }

  // The customer index in key order; the Fileblock must also be structurally sound.
  Entries Keys() {
    EXPECT_TRUE(VerifyFileblock(CustomerFileblock).empty());
    Entries entries;
    KeyString key;
    RecordRef ref = 0;
    // The count bounds the walk and lets an empty index skip the search, which would find nothing.
    std::int32_t count = UsedKeys(CustomerFileblock, 1);
    // With the empty key the search lands on the lowest entry.
    if (count > 0) SearchKey(CustomerFileblock, 1, ref, key);
    for (std::int32_t i = 0; i < count && EngineOk; ++i) {
      entries.emplace_back(key.Str(), ref);
      // On the last pass this steps beyond the final entry; the count ends the loop, so its result
      // is not recorded.
      NextKey(CustomerFileblock, 1, ref, key);
    }
    return entries;
  }

  ScriptedUser user;
};

TEST_F(DemoFilesTest, MissingFileblockIsCreatedOnlyOnYes) {
  struct Case {
    std::function<bool()> open;
    // The address of the global handle, not its value: the open sets the handle only after this
    // table is built.
    Fileblock* fb;
    const char* question;
    const char* dataFile;
  };
  const Case cases[] = {
      {OpenCustomerFile, &CustomerFileblock, "Customer data file does not exist. Create",
       "KALDACUS.DAT"},
      {OpenOrderFile, &OrderFileblock, "Order data file does not exist. Create", "KALDAORD.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataFile);
    user.shown.clear();
    user.Answer({false});
    // After a No the file is still missing, so the second open has to ask the same question again.
    EXPECT_FALSE(c.open());
    EXPECT_EQ(EngineError, 9903);
    EXPECT_EQ(*c.fb, nullptr);
    EXPECT_FALSE(fs::exists(c.dataFile));

    user.Answer({true});
    ASSERT_TRUE(c.open()) << EngineError;
    ASSERT_NE(*c.fb, nullptr);
    EXPECT_EQ(UsedRecords(*c.fb), 0);
    EXPECT_EQ(user.shown, (std::vector<ShownBox>{Question(c.question), Question(c.question)}));
  }
}

TEST_F(DemoFilesTest, DefectiveIndexIsRebuiltOnYes) {
  OpenNewCustomerFile();
  // Added in reverse, so number 2 is record 1 and number 1 is record 2: the rebuilt index must
  // come out in key order, not record order.
  Add("2");
  Add("1");
  CloseFileblock(CustomerFileblock);
  fs::remove("KALDACUS.IX");
  const ShownBox rebuild = Question("Index defective. Rebuild");

  user.Answer({false});
  EXPECT_FALSE(OpenCustomerFile());
  EXPECT_EQ(EngineError, 10010);
  // The handle must stay null after a refused or failed rebuild, or TearDown would close a
  // Fileblock that was never opened.
  EXPECT_EQ(CustomerFileblock, nullptr);

  WriteBytes("KALDACUS.SAV", {0});  // makes the rebuild fail
  user.Answer({true});
  EXPECT_FALSE(OpenCustomerFile());
  EXPECT_EQ(EngineError, 10465);
  EXPECT_EQ(CustomerFileblock, nullptr);
  fs::remove("KALDACUS.SAV");

  user.Answer({true});
  ASSERT_TRUE(OpenCustomerFile()) << EngineError;
  // One question for each open: a rebuild that fails does not ask a second time.
  EXPECT_EQ(user.shown, (std::vector<ShownBox>{rebuild, rebuild, rebuild}));
  EXPECT_EQ(Keys(), (Entries{{"1", 2}, {"2", 1}}));
}

TEST_F(DemoFilesTest, UnchangedUpdateTouchesNoFile) {
  OpenNewCustomerFile();
  RecordRef ref = Add("1");
  CustomerRecord old = CustomerBuffer;
  FaultFiles faults;
  // Set only after the add, so the counter covers the update alone.
  platform::SetFileServices(&faults);
  EXPECT_TRUE(UpdateCustomer(old, ref));
  EXPECT_EQ(faults.Calls(), 0u);
}

TEST_F(DemoFilesTest, UpdateOfARecordChangedMeanwhileLeavesTheFileblockUntouched) {
  struct Case {
    const char* what;
    std::function<void(CustomerRecord&)> otherUser;
  };
  // In the second case City is all zeros, so its text stays empty with the 'x' at byte 20; a
  // comparison of field texts would miss the change.
  const Case cases[] = {
      {"text changed", [](CustomerRecord& r) { SetField(r.LastName, "Jones"); }},
      {"byte behind a terminator changed", [](CustomerRecord& r) { r.City[20] = 'x'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenNewCustomerFile();
    RecordRef ref = Add("1");
    CustomerRecord old = CustomerBuffer;
    CustomerRecord theirs = old;
    c.otherUser(theirs);
    // Written directly to the Fileblock, as another program would do it, while CustomerBuffer
    // keeps this user's view.
    PutRecord(CustomerFileblock, ref, &theirs);
    // The edit changes the number as well, so an update that wrongly went ahead would also show in
    // the index, as key 2.
    SetField(CustomerBuffer.CustomerNo, "2");
    SetField(CustomerBuffer.LastName, "Brown");

    EXPECT_FALSE(UpdateCustomer(old, ref));
    EXPECT_EQ(user.shown, (std::vector<ShownBox>{ChangedMeanwhile}));
    CustomerRecord stored = Stored(ref);
    EXPECT_EQ(std::memcmp(&stored, &theirs, sizeof stored), 0);
    EXPECT_EQ(Keys(), (Entries{{"1", ref}}));
    // The next pass needs the files gone: its scripted Yes is meant for the creation question.
    CloseFileblock(CustomerFileblock);
    fs::remove("KALDACUS.DAT");
    fs::remove("KALDACUS.IX");
  }
}

TEST_F(DemoFilesTest, UpdateOfARecordDeletedMeanwhileFailsWithoutWriting) {
  OpenNewCustomerFile();
  RecordRef ref = Add("1");
  CustomerRecord old = CustomerBuffer;
  DeleteKey(CustomerFileblock, 1, ref, "1");
  DeleteRecord(CustomerFileblock, ref);
  SetField(CustomerBuffer.LastName, "Brown");
  FaultFiles faults;
  platform::SetFileServices(&faults);
  EXPECT_FALSE(UpdateCustomer(old, ref));
  // Only writes are ruled out; the update may read to find out that the record is gone.
  EXPECT_EQ(faults.Calls(FileCall::Write), 0u);
  EXPECT_TRUE(user.shown.empty());
}

TEST_F(DemoFilesTest, UpdateMovesTheKeyWhenTheNumberChanges) {
  OpenNewCustomerFile();
  Add("100");
  RecordRef ref = Add("200");
  CustomerRecord old = CustomerBuffer;
  SetField(CustomerBuffer.CustomerNo, "300");
  ASSERT_TRUE(UpdateCustomer(old, ref)) << EngineError;
  EXPECT_EQ(FieldText(Stored(ref).CustomerNo), "300");
  // The record keeps its number 2; only its key moves from 200 to 300.
  EXPECT_EQ(Keys(), (Entries{{"100", 1}, {"300", 2}}));
}

// A number already taken (in the upper-case key) is refused on add and on update, and the
// Fileblock stays as it was: no record without a key, no key without its record.
TEST_F(DemoFilesTest, TakenCustomerNumberIsRefusedAndTheFileblockStaysConsistent) {
  struct Case {
    const char* first;
    const char* second;
  };
  // All three pairs meet in one key: "ab" and "aB", for example, both become "AB".
  const Case cases[] = {{"100", "100"}, {"abc", "ABC"}, {"ab", "aB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    OpenNewCustomerFile();
    RecordRef first = Add(c.first);
    RecordRef other = Add("zz");
    Fill(c.first);
    std::string firstKey = CustomerKey(&CustomerBuffer, 1).Str();

    Fill(c.second, "Other");
    // A value no add returns, to show that a refused add leaves the caller's ref alone.
    RecordRef ref = -1;
    KeyString key;
    EXPECT_FALSE(AddCustomer(ref, key));
    EXPECT_EQ(EngineError, 10230);
    EXPECT_EQ(ref, -1);
    EXPECT_EQ(UsedRecords(CustomerFileblock), 2);
    const Entries before = {{firstKey, first}, {"ZZ", other}};
    EXPECT_EQ(Keys(), before);

    // Rebuilds exactly the bytes Add("zz") stored, so that the update passes the check for a
    // changed record and fails on the duplicate key instead.
    Fill("zz");
    CustomerRecord old = CustomerBuffer;
    SetField(CustomerBuffer.CustomerNo, c.second);
    EXPECT_FALSE(UpdateCustomer(old, other));
    EXPECT_EQ(EngineError, 10230);
    CustomerRecord stored = Stored(other);
    EXPECT_EQ(std::memcmp(&stored, &old, sizeof old), 0);
    EXPECT_EQ(Keys(), before);

    CloseFileblock(CustomerFileblock);
    fs::remove("KALDACUS.DAT");
    fs::remove("KALDACUS.IX");
  }
}

// A class-2 failure (here the drive) asks whether to abort: No repeats the same call,
// Yes ends the operation with failure.
TEST_F(DemoFilesTest, LockConflictQuestionRepeatsOnNoAndEndsOnYes) {
  const ShownBox lockQuestion = Question("A lock prevents this operation. Abort");
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort);
    OpenNewCustomerFile();
    FaultFiles faults;
    platform::SetFileServices(&faults);
    faults.Fail(FileCall::Write, 1, platform::DriveNotReady);  // the first write of the add
    user.Answer({abort});
    Fill("1");
    RecordRef ref = 0;
    KeyString key;
    // The fault hits the first write only, so after No the repeated call goes through and the add
    // succeeds; after Yes it fails.
    EXPECT_EQ(AddCustomer(ref, key), !abort);
    // Back to the real files before the checks below, and before `faults` goes out of scope at the
    // end of the pass.
    platform::SetFileServices(nullptr);
    EXPECT_EQ(user.shown, (std::vector<ShownBox>{lockQuestion}));
    if (abort) {
      EXPECT_EQ(EngineError, 10110);
      EXPECT_EQ(UsedRecords(CustomerFileblock), 0);
      EXPECT_EQ(Keys(), Entries{});
      EXPECT_NE(Add("2"), 0);  // nothing was left locked or half done
    } else {
      EXPECT_EQ(Keys(), (Entries{{"1", ref}}));
      EXPECT_EQ(key.Str(), "1");
    }
    CloseFileblock(CustomerFileblock);
    fs::remove("KALDACUS.DAT");
    fs::remove("KALDACUS.IX");
  }
}

TEST_F(DemoFilesTest, FileblockLockIsTriedAgainUntilTheUserAborts) {
  // Without an open Fileblock the lock cannot be taken.
  user.Answer({false, false, true});
  Fill("1");
  RecordRef ref = 0;
  KeyString key;
  // SetUp left CustomerFileblock null, so each try fails: two No answers bring two more tries, and
  // the Yes ends the third, which makes three boxes.
  EXPECT_FALSE(AddCustomer(ref, key));
  const ShownBox q = Question("Unable to lock file. Abort");
  EXPECT_EQ(user.shown, (std::vector<ShownBox>{q, q, q}));
}

TEST_F(DemoFilesTest, SearchFindsTheNextKeyAndDeleteRemovesRecordAndKey) {
  OpenNewCustomerFile();
  Add("100");
  RecordRef middle = Add("300");
  Add("500");
  KeyString key("200");
  RecordRef ref = 0;
  // No customer has number 200, so the search moves on to the next higher key and overwrites both
  // arguments with what it found.
  ASSERT_TRUE(SearchCustomer(key, ref));
  EXPECT_EQ(key.Str(), "300");
  EXPECT_EQ(ref, middle);

  // The buffer still holds 500 from the last Add, while DeleteCustomer is given only a record
  // number; the buffer is set to the record that is to go.
  Fill("300");
  ASSERT_TRUE(DeleteCustomer(middle)) << EngineError;
  EXPECT_EQ(Keys(), (Entries{{"100", 1}, {"500", 3}}));
  EXPECT_EQ(UsedRecords(CustomerFileblock), 2);

  // Above the highest key there is nothing to find, and the caller's key must stay as it was.
  key = "600";
  EXPECT_FALSE(SearchCustomer(key, ref));
  EXPECT_EQ(EngineError, 10210);
  EXPECT_EQ(key.Str(), "600");
}

TEST_F(DemoFilesTest, OrdersOfOneCustomerShareItsKey) {
  user.Answer({true});
  ASSERT_TRUE(OpenOrderFile());
  RecordRef refs[2] = {};
  for (RecordRef& ref : refs) {
    OrderBuffer = {};
    SetField(OrderBuffer.CustomerNo, "c7");
    SetField(OrderBuffer.Product, "Widget");
    KeyString key;
    ASSERT_TRUE(AddOrder(ref, key)) << EngineError;
    EXPECT_EQ(key.Str(), "C7");
  }
  // The buffer holds the order added last, so this copy belongs to refs[1].
  OrderRecord old = OrderBuffer;
  SetField(OrderBuffer.Balance, "12.50");
  ASSERT_TRUE(UpdateOrder(old, refs[1])) << EngineError;
  // Both index entries read C7, so the delete has to pick the one with this record number; the
  // checks below show that the updated order survived.
  ASSERT_TRUE(DeleteOrder(refs[0])) << EngineError;
  EXPECT_EQ(UsedKeys(OrderFileblock, 1), 1);
  OrderRecord stored{};
  GetRecord(OrderFileblock, refs[1], &stored);
  EXPECT_EQ(FieldText(stored.Balance), "12.50");
}

}  // namespace
}  // namespace tamblin::test
