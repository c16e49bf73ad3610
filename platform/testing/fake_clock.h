// A session clock for unit tests that moves at once: a wait that finds nothing on its
// descriptors (polled without waiting, the hang-up pipe among them) and a sleep add their
// time to the clock and return, so a test sees a five-second pause pass in no time at all,
// and the clock of day is what the test set, not the hour the suite happens to run at.
// A wait without limit still blocks, for the tests that feed a real terminal.
#pragma once

#include <time.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "platform/session_clock.h"

namespace kv {

class FakeClock final : public SessionClock {
 public:
  // Today at noon: dates written by code that reads the real calendar still agree, and no
  // test runs into midnight.
  FakeClock() : FakeClock(TodayAt(12, 0, 0)) {}
  explicit FakeClock(const LocalTime& start) {
    tm parts{};
    parts.tm_year = start.year - 1900;
    parts.tm_mon = start.month - 1;
    parts.tm_mday = start.day;
    parts.tm_hour = start.hour;
    parts.tm_min = start.minute;
    parts.tm_sec = start.second;
    start_ = static_cast<double>(timegm(&parts));
  }

  static LocalTime TodayAt(int hour, int minute, int second) {
    LocalTime t = kv::Now();
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
  }

  // Runs `then` once the clock has moved `seconds` from its start: what another node or
  // program does while the session waits, at a moment of the session's own time.
  void At(double seconds, std::function<void()> then) { events_.emplace(seconds, std::move(then)); }

  void Advance(double seconds) {
    if (!(seconds > 0)) return;
    elapsed_ += seconds;
    while (!events_.empty() && events_.begin()->first <= elapsed_) {
      auto then = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      then();
    }
  }
  double Elapsed() const { return elapsed_; }

  LocalTime Now() override {
    const double at = start_ + elapsed_;
    const time_t secs = static_cast<time_t>(std::floor(at));
    tm parts{};
    gmtime_r(&secs, &parts);
    return LocalTimeOf(parts, at - std::floor(at));
  }
  double MonotonicSeconds() override { return elapsed_; }
  WakeUp WaitForInput(int keyboardFd, int lineFd, double timeoutSeconds) override {
    if (!(timeoutSeconds >= 0)) return kv::WaitForInput(keyboardFd, lineFd, timeoutSeconds);
    const WakeUp woke = kv::WaitForInput(keyboardFd, lineFd, 0);
    if (woke.reason == WakeReason::Timeout) Advance(timeoutSeconds);
    return woke;
  }
  void Sleep(double seconds) override { Advance(seconds); }

 private:
  double start_ = 0;
  double elapsed_ = 0;
  std::multimap<double, std::function<void()>> events_;
};

}  // namespace kv
