// The local system clock, read only through the standard clock calls so that the end-to-end
// tests can shift it from outside. A session reads it through its SessionClock
// (session_clock.h), which unit tests replace.
#pragma once

#include <ctime>
#include <string>

namespace kv {

struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  double secondsSinceMidnight = 0;  // with fractions
};

// The calendar fields of a broken-down time, with the fraction of its second.
LocalTime LocalTimeOf(const std::tm& parts, double fraction);
LocalTime Now();
double SecondsSinceMidnight();
// A monotonic clock in seconds, for timeouts that must not jump with the wall clock.
double MonotonicSeconds();

std::string DateText(const LocalTime& t);  // "mm-dd-yyyy"
std::string TimeHhMm(const LocalTime& t);  // "hh:mm"
std::string TimeHhMmSs(const LocalTime& t);  // "hh:mm:ss"
// Sleeps; returns early never. Used by local effects only.
void SleepSeconds(double seconds);

}  // namespace kv
