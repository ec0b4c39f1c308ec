// The demo's record text (fields, upper case, keys) and its message routines.
#include <gtest/gtest.h>

#include <cstring>

#include "demo/ansi_text.h"
#include "demo/customer_order_files.h"
#include "demo/user_interface.h"
#include "engine/call_guard.h"
#include "tests/demo/scripted_user_interface.h"

namespace tamblin::test {
namespace {

using namespace tamblin::demo;

TEST(AnsiText, UpperCaseFollowsTheCodePage) {
  struct Case {
    unsigned char in, out;
  };
  const Case cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {'0', '0'},
      {0xE0, 0xC0}, {0xE9, 0xC9}, {0xFE, 0xDE}, {0xF7, 0xF7},  // division sign stays
      {0xFF, 0x9F}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E},
      {0xDF, 0xDF},  // sharp s has no capital
      {0xB5, 0xB5}, {0xC9, 0xC9}, {0x8A, 0x8A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.in));
    EXPECT_EQ(static_cast<unsigned char>(AnsiUpper(static_cast<char>(c.in))), c.out);
  }
}

TEST(DemoKeys, KeyIsTheCustomerNumberInUpperCaseCutToFive) {
  struct Case {
    const char* field;  // the 6 bytes of CustomerNo
    KeyNumber k;
    const char* key;
  };
  const Case cases[] = {
      {"123\0\0\0", 1, "123"},
      {"ab12x\0", 1, "AB12X"},
      {"abcdef", 1, "ABCDE"},      // no terminator: still only 5 characters
      {"7\0zzzz", 1, "7"},         // bytes behind the terminator do not count
      {"\xe9t\xe9\0\0\0", 1, "\xc9T\xc9"},
      {"\0\0\0\0\0\0", 1, ""},
      {"123\0\0\0", 2, ""},        // other key numbers give the empty key
      {"123\0\0\0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    CustomerRecord customer{};
    OrderRecord order{};
    std::memcpy(customer.CustomerNo, c.field, 6);
    std::memcpy(order.CustomerNo, c.field, 6);
    EXPECT_EQ(CustomerKey(&customer, c.k).Str(), c.key);
    EXPECT_EQ(OrderKey(&order, c.k).Str(), c.key);
  }
}

TEST(DemoRecords, LongTextIsCutInsideItsField) {
  struct Case {
    const char* before;  // the field's 6 bytes before
    std::string text;
    const char* after;   // and after SetField
  };
  const Case cases[] = {
      {"\0\0\0\0\0\0", "12", "12\0\0\0\0"},
      {"\0\0\0\0\0\0", "1234567890", "12345\0"},
      {"98765\0", "1", "1\0" "765\0"},  // the old bytes stay behind the new terminator
      {"98765\0", std::string("1\0" "2", 3), "1\0" "765\0"},  // cut at an embedded NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CustomerRecord r{};
    std::memset(r.LastName, 'L', sizeof r.LastName);
    std::memcpy(r.CustomerNo, c.before, 6);
    SetField(r.CustomerNo, c.text);
    EXPECT_EQ(std::string(r.CustomerNo, 6), std::string(c.after, 6));
    EXPECT_EQ(std::string(r.LastName, 16), std::string(16, 'L'));  // the neighbour is untouched
  }
  CustomerRecord r{};
  SetField(r.Phone, std::string(40, '5'));  // the last field: nothing past the record
  EXPECT_EQ(FieldText(r.Phone), std::string(12, '5'));
}

TEST(DemoMessages, RoutinesShowTheirTextsWithTheirCaptions) {
  ScriptedUser user;
  user.Answer({true, false});
  EXPECT_TRUE(AskUser("Index defective. Rebuild"));
  EXPECT_FALSE(AskUser("Index defective. Rebuild"));
  ShowDbError("Error adding record");
  ShowMessage("Done", "User Information");
  ClearStatus();
  ShowEngineError();  // no error: nothing shown
  SetError(10230);
  ShowEngineError();
  SetError(10140);
  DosError = 32;  // another program holds the Fileblock
  ShowEngineError();
  ClearStatus();
  EXPECT_EQ(user.shown, (std::vector<ShownBox>{
                            Question("Index defective. Rebuild"),
                            Question("Index defective. Rebuild"),
                            {"Error adding record", "Data Base Error", 0x2000},
                            {"Done", "User Information", 0x2000},
                            {"Cannot add duplicate key", "Data Base Error", 0x2000},
                            {"Access not possible, undefined error (In use by another program)",
                             "Data Base Error", 0x2000},
                        }));
  EXPECT_EQ(Question("x").Flags, 0x14u);
}

TEST(DemoMessages, PadRightFillsButNeverCuts) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("abc", 3), "abc");
  EXPECT_EQ(PadRight("", 2), "  ");
}

}  // namespace
}  // namespace tamblin::test
