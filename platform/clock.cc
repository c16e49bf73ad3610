/*
 * Turns the system's clock readings into LocalTime values and fixed-width texts, and sleeps. Now
 * and SecondsSinceMidnight follow the wall clock through LocalTimeOf, while MonotonicSeconds
 * stands apart from it.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace kv {

LocalTime LocalTimeOf(const std::tm& parts, double fraction) {
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  // A leap second reads as the last second of its minute, so the day never exceeds 86400.
  t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  // 14:05:09 with a fraction of 0.5 gives 50400 + 300 + 9 + 0.5 = 50709.5.
  t.secondsSinceMidnight = t.hour * 3600.0 + t.minute * 60.0 + t.second + fraction;
  return t;
}

LocalTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  tm parts{};
  localtime_r(&secs, &parts);
  return LocalTimeOf(parts, ts.tv_nsec / 1e9);
}

double SecondsSinceMidnight() { return Now().secondsSinceMidnight; }

double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string DateText(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
  return buf;
}

std::string TimeHhMm(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  return buf;
}

std::string TimeHhMmSs(const LocalTime& t) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

void SleepSeconds(double seconds) {
  if (!(seconds > 0)) return;  // also NaN
  // Keeps the cast to time_t in range, for infinity too.
  if (seconds > 1e9) seconds = 1e9;
  timespec want{};
  double whole = std::floor(seconds);
  want.tv_sec = static_cast<time_t>(whole);
  want.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
  // nanosleep refuses a full billion nanoseconds, and the loop below would then end without
  // sleeping.
  if (want.tv_nsec >= 1000000000L) want.tv_nsec = 999999999L;
  // A signal cuts the sleep short with EINTR and leaves the rest in left, so the loop sleeps on
  // for that rest.
  timespec left{};
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

}  // namespace kv
