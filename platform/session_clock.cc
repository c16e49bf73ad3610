/*
 * Passes session clock calls on to the platform's free functions, and carries a time of day
 * forward from one first reading.
 */
#include "platform/session_clock.h"

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

class StandardClock final : public SessionClock {
 public:
  LocalTime Now() override { return kv::Now(); }
  double MonotonicSeconds() override { return kv::MonotonicSeconds(); }
  WakeUp WaitForInput(int keyboardFd, int lineFd, double timeoutSeconds) override {
    return kv::WaitForInput(keyboardFd, lineFd, timeoutSeconds);
  }
  void Sleep(double seconds) override { SleepSeconds(seconds); }
};

}  // namespace

SessionClock& SystemClock() {
  static StandardClock clock;
  return clock;
}

double SteadyDayClock::SecondsSinceMidnight(SessionClock& clock) {
  // The two base readings are taken once and kept, so later calls must pass the same clock.
  if (!started_) {
    dayAtStart_ = clock.Now().secondsSinceMidnight;
    monotonicAtStart_ = clock.MonotonicSeconds();
    started_ = true;
  }
  const double elapsed = std::max(0.0, clock.MonotonicSeconds() - monotonicAtStart_);
  // Started at 86390, 25 seconds later the sum 86415 wraps to 15.
  return std::fmod(dayAtStart_ + elapsed, 86400.0);
}

}  // namespace kv
