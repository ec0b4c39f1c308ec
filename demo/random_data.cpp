/*
 * Fills the shared CustomerBuffer and OrderBuffer with generated text and stores them through
 * AddCustomer and AddOrder. All values are drawn from the given RandomSource in a fixed order, so
 * the same sequence of draws gives the same field values; moving a draw changes all that follow
 * it.
 */
#include "demo/random_data.h"

#include <cstring>

#include "demo/customer_order_files.h"
#include "demo/money_text.h"

namespace tamblin::demo {

// The digits are text, not a number, so leading zeros are kept and the length is exact.
std::string RandomDigits(RandomSource& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + random.Integer(10)));
  return text;
}

std::string RandomLetters(RandomSource& random, int limit) {
  // Integer(limit) gives 0 to limit - 1, hence the + 1. The limits used below are one less than
  // the field sizes, which leaves room for the terminator.
  int length = random.Integer(limit) + 1;
  std::string text;
  for (int i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + random.Integer(26)));
  return text;
}

std::string RandomMoney(RandomSource& random) {
  // The fraction is drawn in its own statement because C++ does not fix the order in which the
  // operands of a product are evaluated. A fraction of 0.5 and an integer of 250 give 125.00 with
  // two blanks before it.
  double fraction = random.Fraction();
  double value = fraction * random.Integer(10000);
  std::string money = FormatFixed(value, 2, 8);
  if (money.size() > 10) money.resize(10);
  return money;
}

void AddRandomCustomers(RandomSource& random) {
  for (int c = 0; c < RandomCustomers; ++c) {
    std::memset(&CustomerBuffer, 0, sizeof CustomerBuffer);
    SetField(CustomerBuffer.CustomerNo, RandomDigits(random, 5));
    SetField(CustomerBuffer.LastName, RandomLetters(random, 15));
    SetField(CustomerBuffer.FirstName, RandomLetters(random, 15));
    SetField(CustomerBuffer.Address, RandomLetters(random, 25));
    SetField(CustomerBuffer.City, RandomLetters(random, 20));
    // Two calls with limit 1 give exactly two letters; one call with limit 2 could give a single
    // one.
    std::string state = RandomLetters(random, 1);
    state += RandomLetters(random, 1);
    SetField(CustomerBuffer.State, state);
    SetField(CustomerBuffer.Zip, RandomDigits(random, 5));
    SetField(CustomerBuffer.Phone, RandomDigits(random, 10));
    // Copied before the add, so the orders get this number whatever CustomerBuffer holds
    // afterwards.
    std::string number = FieldText(CustomerBuffer.CustomerNo);
    RecordRef ref = 0;
    KeyString key;
    (void)AddCustomer(ref, key);

    // One buffer for all orders of the customer: every field is rewritten each time.
    std::memset(&OrderBuffer, 0, sizeof OrderBuffer);
    int orders = random.Integer(5) + 1;
    for (int o = 0; o < orders; ++o) {
      SetField(OrderBuffer.CustomerNo, number);
      SetField(OrderBuffer.Product, RandomLetters(random, 25));
      SetField(OrderBuffer.Amount, RandomMoney(random));
      SetField(OrderBuffer.Balance, RandomMoney(random));
      (void)AddOrder(ref, key);
    }
  }
}

}  // namespace tamblin::demo
