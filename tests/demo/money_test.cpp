// Money as random data writes it and as the order filter reads it, under the C locale and
// under one whose decimal point is a comma.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "demo/money_text.h"
#include "demo/random_data.h"
#include "tests/demo/german_locale.h"

namespace tamblin::test {
namespace {

using namespace tamblin::demo;

// Hands out the integers and fractions it was given, in order.
class ScriptedRandom final : public RandomSource {
 public:
  ScriptedRandom(std::deque<int> integers, std::deque<double> fractions)
      : integers_(std::move(integers)), fractions_(std::move(fractions)) {}
  void Seed(std::uint32_t) override {}
  // The limit is ignored: the test computes its expected product from the scripted integer itself.
  int Integer(int) override { return Take(integers_); }
  double Fraction() override { return Take(fractions_); }

 private:
  template <typename T>
  static T Take(std::deque<T>& from) {
    // A script that has run out gives zero, since front() on an empty deque is undefined.
    T value = from.empty() ? T() : from.front();
    if (!from.empty()) from.pop_front();
    return value;
  }
  std::deque<int> integers_;
  std::deque<double> fractions_;
};

// The parameter chooses the locale: true runs the test under GermanLocale, false leaves the
// process in the one it has.
class MoneyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) locale_ = std::make_unique<GermanLocale>();
  }
  // Destroyed with the fixture after each test, which sets the locale back to "C".
  std::unique_ptr<GermanLocale> locale_;
};

TEST_P(MoneyTest, RandomMoneyHasTwoDecimalsAfterAPointRightAlignedInEight) {
  // The text is fraction times integer, rounded: 0.123456 * 1000 = 123.456 gives "123.46", with
  // two blanks in front to make eight characters.
  struct Case {
    double fraction;
    int integer;
    const char* text;
  } cases[] = {{0.123456, 1000, "  123.46"}, {0.0, 5000, "    0.00"}, {0.99995, 9999, " 9998.50"},
               {0.5, 1, "    0.50"}, {0.25, 4, "    1.00"}};
  for (const Case& c : cases) {
    ScriptedRandom random({c.integer}, {c.fraction});
    std::string money = RandomMoney(random);
    EXPECT_EQ(money, c.text);
    double value = -1;
    EXPECT_TRUE(ReadBalance(money.c_str(), value)) << money;
    // Rounding to two decimals moves a value by at most half a hundredth; 123.46 is 0.004 away
    // from 123.456.
    EXPECT_NEAR(value, c.fraction * c.integer, 0.005) << money;
  }
}

TEST_P(MoneyTest, TheFilterReadsExactlyADecimalNumber) {
  constexpr double Inf = std::numeric_limits<double>::infinity();
  // Blanks may lead but not follow, and a comma is refused under both locales. Too large an
  // exponent still counts as a number and gives infinity, too small a one gives 0, yet the words
  // "inf" and "nan" are refused.
  struct Case {
    const char* text;
    bool number;
    double value;
  } cases[] = {
      {"  100.00", true, 100},  {"999.99", true, 999.99}, {"1000", true, 1000},
      {"-1.5e2", true, -150},   {"+3", true, 3},          {".5", true, 0.5},
      {"5.", true, 5},          {"2E+3", true, 2000},     {"1e999", true, Inf},
      {"-1e999", true, -Inf},   {"1e-999", true, 0},      {"0.0", true, 0},
      {"1,5", false, 0},        {"1.000,00", false, 0},   {"nan", false, 0},
      {"NAN", false, 0},        {"inf", false, 0},        {"-infinity", false, 0},
      {"0x10", false, 0},       {"0x1p3", false, 0},      {"1e", false, 0},
      {"1e+", false, 0},        {"1.2.3", false, 0},      {"", false, 0},
      {"   ", false, 0},        {".", false, 0},          {"-", false, 0},
      {"e5", false, 0},         {"--1", false, 0},        {"+-1", false, 0},
      {"1 ", false, 0},         {"12a", false, 0},        {"lots", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 12345, so a call that returns true without storing a value is noticed.
    double value = 12345;
    EXPECT_EQ(ReadBalance(c.text, value), c.number);
    // For refused text only the return value is checked, not what is left in `value`.
    if (c.number) {
      EXPECT_EQ(value, c.value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, MoneyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the locale's own name would not do.
                           return info.param ? "GermanLocale" : "CLocale";
                         });

}  // namespace
}  // namespace tamblin::test
