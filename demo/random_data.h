// Random test data: ten new customers with one to five orders each, made of random digits
// and capital letters, added through the guarded add operations.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace tamblin::demo {

// The program's pseudo-random source: uniform integers in 0..n-1 and fractions in [0, 1).
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Seed(std::uint32_t seed) = 0;
  virtual int Integer(int n) = 0;
  virtual double Fraction() = 0;
};

class StandardRandom final : public RandomSource {
 public:
  void Seed(std::uint32_t seed) override { engine_.seed(seed); }
  int Integer(int n) override {
    return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(engine_);
  }
  double Fraction() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

 private:
  std::mt19937 engine_{5489u};
};

// Exactly `count` decimal digits.
std::string RandomDigits(RandomSource& random, int count);
// 1 to `limit` capital letters.
std::string RandomLetters(RandomSource& random, int limit);
// A fraction times an integer in 0..9999, with 2 decimals, right-aligned in 8 characters.
std::string RandomMoney(RandomSource& random);

// Adds the ten customers and their orders; failures of single adds are not reported here
// (the guarded operations ask their own questions).
void AddRandomCustomers(RandomSource& random);

inline constexpr int RandomCustomers = 10;
inline constexpr const char* RandomDataMessage =
    "Created 10 new customers (randomly)\n\reach with 1 to 5 order entries.";
inline constexpr const char* RandomDataCaption = "User Information";

}  // namespace tamblin::demo
