/*
 * Turns month and day numbers into display text and gives month lengths, reading the clock only
 * for a 0 or an omitted date.
 */
#include "door/calendar.h"

#include "platform/clock.h"

namespace kv {

std::string MonthName(int n) {
  static const char* kNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
  if (n == 0) n = Now().month;
  // Keeps the index inside kNames: 13 or -1 gives an empty string.
  if (n < 1 || n > 12) return "";
  return kNames[n - 1];
}

std::string OrdinalDay(int n) {
  if (n == 0) n = Now().day;
  if (n < 1 || n > 31) return "";
  const char* suffix = "th";
  // 11, 12 and 13 match no case and keep "th".
  if (n == 1 || n == 21 || n == 31) suffix = "st";
  else if (n == 2 || n == 22) suffix = "nd";
  else if (n == 3 || n == 23) suffix = "rd";
  return std::to_string(n) + suffix;
}

int DaysInMonth(int year, int month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: {
      // 1900 gives 28 days, 2000 gives 29.
      bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    // Also reached by a month outside 1 to 12.
    default: return 31;
  }
}

int DaysInMonth() {
  // One reading supplies both year and month, so they agree even at a year's turn.
  LocalTime t = Now();
  return DaysInMonth(t.year, t.month);
}

}  // namespace kv
