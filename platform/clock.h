// The local system clock, read only through the standard clock calls so that tests can
// shift it from outside.
#pragma once

#include <string>

namespace kv {

struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  double secondsSinceMidnight = 0;  // with fractions
};

LocalTime Now();
double SecondsSinceMidnight();
// A monotonic clock in seconds, for timeouts that must not jump with the wall clock.
double MonotonicSeconds();
// Seconds since midnight for measuring durations (time left, time in the game, inactivity):
// read from the clock of day once, then carried on by the monotonic clock, so that a
// daylight-saving change or a clock set by hand never makes a wait look an hour (or a day)
// long. Wraps to 0 at midnight as the clock of day does.
class SteadyDayClock {
 public:
  double SecondsSinceMidnight();

 private:
  bool started_ = false;
  double dayAtStart_ = 0;
  double monotonicAtStart_ = 0;
};

std::string DateText(const LocalTime& t);  // "mm-dd-yyyy"
std::string TimeHhMm(const LocalTime& t);  // "hh:mm"
std::string TimeHhMmSs(const LocalTime& t);  // "hh:mm:ss"
// Sleeps; returns early never. Used by local effects only.
void SleepSeconds(double seconds);

}  // namespace kv
