// Time of day and sleeping, replaceable so that retry loops in tests do not really wait.
#pragma once

#include <cstdint>

namespace tamblin::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since local midnight.
  virtual std::int32_t TimeOfDayMs() = 0;
  virtual void SleepMs(std::int32_t ms) = 0;
};

Clock& SystemClock();
Clock& CurrentClock();
void SetClock(Clock* clock);  // nullptr: back to the system clock

// A clock for tests: time stands still until someone sleeps, and sleeping only advances it.
class ManualClock final : public Clock {
 public:
  std::int32_t TimeOfDayMs() override { return now_; }
  void SleepMs(std::int32_t ms) override {
    slept_ += ms;
    now_ = static_cast<std::int32_t>((now_ + static_cast<std::int64_t>(ms)) % 86'400'000);
  }
  std::int64_t slept() const { return slept_; }
  void set(std::int32_t ms) { now_ = ms; }

 private:
  std::int32_t now_ = 0;
  std::int64_t slept_ = 0;
};

}  // namespace tamblin::platform
