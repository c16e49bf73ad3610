/*
 * Takes one time() reading and derives the local date from it, so seconds and date agree.
 */
#include "league/league_clock.h"

#include <ctime>

namespace kv {

LeagueClock LeagueNow() {
  LeagueClock c;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  c.unixSeconds = static_cast<int64_t>(t);
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  return c;
}

}  // namespace kv
