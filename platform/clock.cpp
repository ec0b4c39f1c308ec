/*
 * Provides the clock that waiting code uses: the one installed with SetClock, or the real one
 * while none is installed.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace tamblin::platform {
namespace {

class RealClock final : public Clock {
 public:
  std::int32_t TimeOfDayMs() override {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // Taken from the same instant as the local time, so seconds and milliseconds cannot straddle a
    // tick.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
           static_cast<std::int32_t>(ms);
  }
  void SleepMs(std::int32_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

std::atomic<Clock*> gClock = nullptr;  // read by every thread that waits

}  // namespace

Clock& SystemClock() {
  static auto* clock = new RealClock;  // outlives static destructors, like the file services
  return *clock;
}

Clock& CurrentClock() {
  Clock* clock = gClock.load();
  return clock ? *clock : SystemClock();
}

// Ownership stays with the caller, who must keep the clock alive until another, or nullptr,
// replaces it.
void SetClock(Clock* clock) { gClock = clock; }

}  // namespace tamblin::platform
